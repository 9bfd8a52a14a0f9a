// Closing the window: release what it holds and store the control values. No confirmation.
#include "telmir/gui/window/main_window.hpp"

#include "telmir/core/decode/recording_analysis.hpp"
#include "telmir/core/io/settings_table.hpp"
#include "telmir/gui/window/window_icon.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QSlider>
#include <QStringList>

namespace telmir {

void MainWindow::closeEvent(QCloseEvent *event) {
    // Each step runs even when an earlier one failed; the failures are shown together, since
    // a status message would vanish with the window.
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
    });
    step([this] { stop_audio(); });
    step([this] {
        if (recorder) {
            std::unique_ptr<Recorder> finished = std::move(recorder);
            finished->close();
        }
    });
    step([this] {
        store(cfg, keys::GAIN, gain->value());
        store(cfg, keys::VOLUME, volume->value());
        store(cfg, keys::MUTE, mute->isChecked());
        store(cfg, keys::AUTO, auto_speed->isChecked());
        store(cfg, keys::WPM, speed->value());
        store(cfg, keys::DECODER, decoder_kind->currentData().toString().toStdString());
        save_settings(cfg, root);
    });
    if (!failures.isEmpty())
        warning("終了", failures.join(QLatin1Char('\n')));
    event->accept();
}

} // namespace telmir
