// Replacing the packaged executable from a distribution ZIP, and clearing up after an earlier
// update at start-up.
#include "telmir/gui/window/main_window.hpp"

#include <optional>

#include <QFileDialog>

#include "telmir/core/platform/paths.hpp"
#include "telmir/core/update/update_staging.hpp"
#include "telmir/core/update/updater.hpp"
#include "telmir/gui/common/worker_progress.hpp"

namespace telmir {

namespace {

constexpr int BACKUP_MESSAGE_MS = 10000;

QString qt_path(const std::filesystem::path &path) {
    return QString::fromStdU16String(path.u16string());
}

} // namespace

void MainWindow::update_zip() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, tr_text("更新ZIPを選択"), qt_path(root), QStringLiteral("ZIP (*.zip)"));
    if (chosen.isEmpty())
        return;
    update_from_zip(std::filesystem::path(chosen.toStdU16String()), updates_supported(),
                    executable_path());
}

void MainWindow::update_from_zip(const std::filesystem::path &zip, bool supported,
                                 const std::filesystem::path &executable) {
    try {
        // Looked at only once a file is chosen, so every build shows the same dialog first.
        if (!supported)
            throw UpdateError(UNSUPPORTED_RUN);
        {
            const ZipArchive archive(zip);
            validate_archive(archive);
        }
        if (question("バージョンアップ",
                     "録音を終了してアプリを閉じ、更新用ウィンドウで新EXEの起動を検査します。\n"
                     "検査後にEXEを更新して再起動します。\n"
                     "続けますか？") != QMessageBox::Yes)
            return;
        // Staged off the GUI thread behind a progress dialog with Cancel, so that the window
        // goes on and a termination request can still close it.
        _staging = std::make_unique<UpdateStaging>(zip, executable);
        const std::optional<std::filesystem::path> manifest = _wait_for_staging();
        _staging.reset();
        if (!manifest)
            return; // cancelled: nothing staged remains
        launch_update(*manifest);
        // The usual close: streams stopped, a recording closed, the settings saved.
        close();
    } catch (const std::exception &error) {
        _staging.reset();
        warning("バージョンアップ", error_text(error));
    }
}

// Shows the copy's progress until the worker ends; the event loop runs meanwhile. Gives the
// manifest, or nothing when cancelled (also by closing the window); rethrows the worker's
// failure.
std::optional<std::filesystem::path> MainWindow::_wait_for_staging() {
    show_worker_progress(
        this, tr_text("バージョンアップ"), tr_text("新しいEXEを準備しています…"),
        tr_text("キャンセル"),
        [this] {
            const StagingProgress &copied = _staging->progress();
            return WorkerState{static_cast<std::int64_t>(copied.done()),
                               static_cast<std::int64_t>(copied.total()), _staging->done()};
        },
        [this] { _staging->cancel(); });
    if (!_staging->done())
        _staging->cancel();
    try {
        return _staging->result();
    } catch (const UpdateCancelled &) {
        return std::nullopt;
    }
}

void MainWindow::remove_legacy_backup_at_start(const std::filesystem::path &executable) {
    if (!remove_legacy_backup(executable))
        _show_status_message(
            tr_text(
                "旧EXEの.bakを削除できませんでした。ファイルが使用中でないか確認してください。"),
            BACKUP_MESSAGE_MS);
}

} // namespace telmir
