// The dialogs and the update reached from the menus.
#include "telmir/gui/window/main_window.hpp"

#include "telmir/audio/devices.hpp"
#include "telmir/core/io/stored_values.hpp"
#include "telmir/gui/dialogs/settings_dialog.hpp"

namespace telmir {

void MainWindow::audio_settings() {
    std::unique_ptr<SettingsDialog> dialog;
    try {
        dialog = std::make_unique<SettingsDialog>(cfg, i18n, list_devices(), this);
    } catch (const std::exception &error) {
        warning("デバイス一覧", QString::fromUtf8(error.what()));
        return;
    }
    if (dialog->exec() != QDialog::Accepted)
        return;
    const Settings chosen = dialog->values();
    for (const auto &[key, value] : chosen)
        cfg[key] = value;
    audio.channel = stored_int(cfg, "channel", 0);
    pipeline.set_tone(stored_number(cfg, "tone", 700.0));
    save_settings(cfg, root);
    start_audio();
}

void MainWindow::about() {
    not_available();
}

void MainWindow::update_zip() {
    not_available();
}

} // namespace telmir
