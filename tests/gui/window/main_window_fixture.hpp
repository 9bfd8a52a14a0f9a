// Shared helpers of the main window tests: a temporary data root, windows built on it without
// audio start and with the receive timer stopped, synthetic input blocks and a keyed
// carrier the standard decoder reads.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/io/settings_json.hpp"
#include "telmir/gui/widgets/decode_pane.hpp"
#include "telmir/gui/window/main_window.hpp"
#include "tests/support/settings_printer.hpp"

namespace telmir::test {

class WindowRoot {
public:
    std::filesystem::path path() const { return std::filesystem::path(_dir.path().toStdString()); }
    std::filesystem::path settings_file() const { return path() / "config" / "settings.json"; }

    // Writes the settings file byte for byte, so a test can tell whether it was rewritten.
    void write_settings_text(const std::string &text) const {
        std::filesystem::create_directories(path() / "config");
        std::ofstream(settings_file(), std::ios::binary) << text;
    }
    void write_settings(const Settings &cfg) const { write_settings_text(json_text(cfg)); }

    std::string settings_text() const {
        std::ifstream in(settings_file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    Settings saved() const { return load_settings(path()); }

    // A window as the self-tests build it: no audio start, receive timer stopped.
    std::unique_ptr<MainWindow> open() const {
        auto window = std::make_unique<MainWindow>(path(), false);
        window->timer->stop();
        return window;
    }

    // The text of every daily transcript under the root, in name order.
    std::string transcripts() const {
        std::vector<std::filesystem::path> files;
        for (const auto &entry : std::filesystem::directory_iterator(path() / "masterdata"))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::string all;
        for (const auto &file : files) {
            std::ifstream in(file, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

private:
    QTemporaryDir _dir;
};

// n samples of amplitude * sin(2 pi f t), starting at sample `first`.
inline std::vector<float> sine(double hz, double amplitude, std::size_t n, std::size_t first = 0) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(first + i) / RATE;
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * t));
    }
    return out;
}

inline void put_block(MainWindow &window, std::span<const float> samples) {
    AudioBlock block(std::max<std::size_t>(samples.size(), BLOCK_FRAMES));
    block.assign(samples);
    ASSERT_TRUE(window.q.try_put(block)) << "input queue full";
}

// Puts `count` consecutive 2048-sample blocks of a continuous tone.
inline void put_tone_blocks(MainWindow &window, int count, double hz = CARRIER,
                            double amplitude = 0.1, std::size_t first = 0) {
    for (int b = 0; b < count; ++b) {
        const auto block =
            sine(hz, amplitude, BLOCK_FRAMES, first + static_cast<std::size_t>(b) * BLOCK_FRAMES);
        put_block(window, block);
    }
}

inline std::vector<float> take_block(MainWindow &window) {
    AudioBlock block(BLOCK_FRAMES);
    if (!window.outq.try_get(block))
        return {};
    return {block.samples().begin(), block.samples().end()};
}

// The standard decoder the window runs; fails the test when the precise one runs.
inline const MorseDecoder &standard_decoder(const MainWindow &window) {
    const MorseDecoder *decoder = window.pipeline.morse_decoder();
    EXPECT_NE(decoder, nullptr) << "the window runs the precise decoder";
    static const MorseDecoder none;
    return decoder != nullptr ? *decoder : none;
}

// A window with the standard decoder, its speed pinned to 12 WPM by a first tick.
inline std::unique_ptr<MainWindow> open_standard(const WindowRoot &root) {
    root.write_settings(Settings{{"decoder", "standard"}});
    auto window = root.open();
    window->auto_speed->setChecked(false);
    window->tick();
    return window;
}

// Puts a carrier keyed as "E" (one 128 ms dot at 12 WPM) between 10 and 20 blocks of silence,
// from sample `first` on; returns the sample after the last block.
inline std::size_t put_keyed_e(MainWindow &window, std::size_t first = 0) {
    std::size_t n = first;
    const auto keyed = [&](bool on, int blocks) {
        for (int b = 0; b < blocks; ++b, n += BLOCK_FRAMES)
            put_block(window, sine(CARRIER, on ? 0.2 : 0.0, BLOCK_FRAMES, n));
    };
    keyed(false, 10);
    keyed(true, 3);
    keyed(false, 20);
    return n;
}

// Once a modal widget of type T is up (polled every 10 ms on the event loop that runs while it
// is open), hands it to `act`, which checks it and closes it.
template <class T, class F> void when_modal(F act) {
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto *widget = qobject_cast<T *>(QApplication::activeModalWidget());
        if (widget == nullptr || !widget->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(*widget);
    });
    poll->start(10);
}

// The decode pane's text without the time-stamp lines that open each transmission.
inline QString pane_text(const MainWindow &window) {
    static const QRegularExpression stamp(
        QStringLiteral("\\n?\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC [^\\]\\n]*\\]\\n"));
    return window.decoded->toPlainText().remove(stamp);
}

// A menu text without its mnemonic: "ファイル(&F)" and "&File" as "ファイル" and "File".
inline QString without_mnemonic(QString text) {
    static const QRegularExpression BRACKETED(QStringLiteral("\\(&[A-Z]\\)$"));
    text.remove(BRACKETED);
    return text.remove(QLatin1Char('&'));
}

// Ticks until the input queue is empty.
inline void drain(MainWindow &window) {
    while (!window.q.empty_approx())
        window.tick();
}

} // namespace telmir::test
