// Closing the window: release what it holds and store the control values. No confirmation.
#include "telmir/gui/window/main_window.hpp"

#include "telmir/core/decode/recording_analysis.hpp"
#include "telmir/core/io/close_failures.hpp"
#include "telmir/core/io/settings_table.hpp"
#include "telmir/core/update/update_staging.hpp"
#include "telmir/gui/window/window_icon.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QSlider>
#include <QStringList>

namespace telmir {

namespace {

constexpr int CLOSE_FAILURES_MESSAGE_MS = 30000;

} // namespace

void MainWindow::closeEvent(QCloseEvent *event) {
    // Each step runs even when an earlier one failed; the failures are told together.
    QStringList failures;
    const auto step = [&failures](auto &&body) {
        try {
            body();
        } catch (const std::exception &error) {
            failures << QString::fromUtf8(error.what());
        } catch (...) {
            failures << QStringLiteral("Unknown error");
        }
    };
    step([this] {
        if (taskbar_identity)
            taskbar_identity->close();
    });
    // A re-analysis still running is cancelled; its progress dialog then closes by itself.
    step([this] {
        if (_analysis)
            _analysis->stop();
        // An update being staged is cancelled and its staging folder removed.
        if (_staging)
            _staging->stop();
    });
    step([this] { stop_audio(); });
    step([this] {
        if (recorder) {
            std::unique_ptr<Recorder> finished = std::move(recorder);
            finished->close();
        }
    });
    step([this] {
        _store_geometry();
        store(cfg, keys::GAIN, gain->value());
        store(cfg, keys::VOLUME, volume->value());
        store(cfg, keys::MUTE, mute->isChecked());
        store(cfg, keys::AUTO, auto_speed->isChecked());
        store(cfg, keys::WPM, speed->value());
        store(cfg, keys::DECODER, decoder_kind->currentData().toString().toStdString());
        save_settings(cfg, root);
    });
    // No box: the close may come from a logout or a termination signal, with nobody to answer
    // it. The failures go to standard error now and to the status bar at the next start.
    if (!failures.isEmpty()) {
        const std::string text = failures.join(QLatin1Char('\n')).toStdString();
        try {
            fmt::print(stderr, "{}: error: {}\n", QCoreApplication::applicationName().toStdString(),
                       text);
            std::fflush(stderr);
        } catch (const std::exception &) {
            // A full or closed standard error loses the message; the note below still keeps it.
        }
        keep_close_failures(root, text);
    }
    event->accept();
}

void MainWindow::_tell_close_failures() {
    const std::optional<std::string> failures = take_close_failures(root);
    if (!failures)
        return;
    if (failures->empty()) {
        _show_status_message(tr_text("前回の終了時に保存できなかったものがあります"),
                             CLOSE_FAILURES_MESSAGE_MS);
        return;
    }
    _show_status_message(
        tr_text("前回の終了時に保存できなかったものがあります: {detail}", {{"detail", *failures}}),
        CLOSE_FAILURES_MESSAGE_MS);
}

} // namespace telmir
