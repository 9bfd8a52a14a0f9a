// The dialogs and the update reached from the menus.
#include "telmir/gui/window/main_window.hpp"

namespace telmir {

void MainWindow::audio_settings() {
    not_available();
}

void MainWindow::about() {
    not_available();
}

void MainWindow::update_zip() {
    not_available();
}

} // namespace telmir
