// Recording the raw input, re-analysis of recordings and the recordings folder.
#include "telmir/gui/window/main_window.hpp"

#include "telmir/core/platform/open_folder.hpp"

#include <QPushButton>

namespace telmir {

void MainWindow::toggle_record() {
    if (recorder) {
        // The button and the state change first, so a failing close cannot leave them
        // claiming a recording that no longer takes blocks.
        std::unique_ptr<Recorder> finished = std::move(recorder);
        rec->setText(QStringLiteral("● REC"));
        finished->close();
        return;
    }
    try {
        recorder = std::make_unique<Recorder>(root);
        rec->setText(QStringLiteral("■ STOP"));
    } catch (const std::exception &error) {
        warning("録音", QString::fromUtf8(error.what()));
    }
}

void MainWindow::open_wav() {
    not_available();
}

// Opens the folder in the system's file manager; nothing is reported either way.
void MainWindow::open_dir(const std::filesystem::path &path) {
    open_folder(path);
}

} // namespace telmir
