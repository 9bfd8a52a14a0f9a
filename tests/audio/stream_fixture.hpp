// Windows that stream through the test JACK server: its device found by host API, the probe
// client wired to the program's ports, the chime and waiting helpers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "../gui/window/main_window_fixture.hpp"
#include "jack_probe.hpp"
#include "telmir/audio/audio_library.hpp"
#include "telmir/audio/audio_stream.hpp"
#include "telmir/audio/devices.hpp"

namespace telmir::test {

// The device "system" of the host API "JACK Audio Connection Kit", or no value.
inline std::optional<int> jack_device_listed() {
    for (const AudioDevice &device : list_devices()) {
        if (device.host_api.find("JACK") != std::string::npos && device.name == "system")
            return device.index;
    }
    return std::nullopt;
}

// The same, asked again for a few seconds: on a loaded machine PortAudio's first connection to
// a server that has just started can fail, and PortAudio lists the host API only as it starts.
inline std::optional<int> jack_device() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (const std::optional<int> device = jack_device_listed())
            return device;
        QTest::qWait(500);
        reinitialise_audio_library();
    }
    return std::nullopt;
}

// Settings that stream through the test server: its device for input and output.
inline Settings jack_settings(bool with_output = true) {
    const std::optional<int> device = jack_device();
    EXPECT_TRUE(device) << "no JACK device: is the test server running?";
    Settings cfg{{"mute_default_off_applied", true}, {"input", device.value_or(-1)}};
    cfg["output"] = with_output ? SettingValue(device.value_or(-1)) : SettingValue(nullptr);
    return cfg;
}

// Processes events until `done` or the time runs out.
inline bool wait_for(const std::function<bool()> &done,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

// The program's input or output port `n` of the streams now open.
inline std::string input_port(const JackProbe &probe, std::size_t n = 0) {
    const std::vector<std::string> ports = probe.ports("^TELMIR:in_");
    EXPECT_GT(ports.size(), n);
    return ports.size() > n ? ports[n] : std::string();
}
inline std::string output_port(const JackProbe &probe, std::size_t n = 0) {
    const std::vector<std::string> ports = probe.ports("^TELMIR:out_");
    EXPECT_GT(ports.size(), n);
    return ports.size() > n ? ports[n] : std::string();
}

// Closes every warning box that opens while it lives and keeps its texts.
class WarningCatcher {
public:
    WarningCatcher() {
        _timer.setInterval(20);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                titles.push_back(box->windowTitle());
                texts.push_back(box->text());
                box->button(QMessageBox::Ok)->click();
            }
        });
        _timer.start();
    }
    std::vector<QString> titles;
    std::vector<QString> texts;

private:
    QTimer _timer;
};

// The chime as the output plays it at `gain`.
inline std::vector<float> chime_at(const MainWindow &w, double gain) {
    std::vector<float> out(w._chime.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(static_cast<double>(w._chime[i]) * gain);
    return out;
}

} // namespace telmir::test
