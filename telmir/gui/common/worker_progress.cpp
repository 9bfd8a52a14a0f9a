/*
 * A 50 ms timer turns the worker's reported state into dialog progress, while exec holds the
 * caller here with events still running.
 */
#include "telmir/gui/common/worker_progress.hpp"

#include <QProgressDialog>
#include <QTimer>

namespace telmir {

namespace {

constexpr int POLL_MS = 50;
constexpr int STEPS = 1000;

} // namespace

void show_worker_progress(QWidget *parent, const QString &title, const QString &label,
                          const QString &cancel_text, const std::function<WorkerState()> &poll,
                          const std::function<void()> &cancel) {
    QProgressDialog progress(label, cancel_text, 0, STEPS, parent);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Step 1000 can be reached before the worker reports `finished`, so the full bar must neither
    // hide nor reset the dialog.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &progress, [&progress, &poll, &cancel] {
        // The canceled signal below calls `cancel` too, so it has to bear repeated calls.
        if (progress.wasCanceled())
            cancel();
        const WorkerState state = poll();
        // An unknown total leaves the bar alone and avoids dividing by zero; 3 of 8 gives 3 * 1000
        // / 8 = 375.
        if (state.total > 0)
            progress.setValue(static_cast<int>(state.done_part * STEPS / state.total));
        if (state.finished)
            progress.accept();
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, cancel);
    timer.start(POLL_MS);
    progress.exec();
    timer.stop();
}

} // namespace telmir
