// A window-modal progress dialog over work that runs on a thread of its own: the re-analysis of
// a recording, the update's staging. The event loop, and with it the receive loop, runs while
// the dialog is shown.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

class QWidget;

namespace telmir {

// What the worker has done so far; `total` 0 while it is not yet known.
struct WorkerState {
    std::int64_t done_part = 0;
    std::int64_t total = 0;
    bool finished = false;
};

// Shows `label` and a button `cancel_text` under `title` until `poll` says the worker has
// finished, asking it every 50 ms; the button, and closing the dialog, call `cancel`.
void show_worker_progress(QWidget *parent, const QString &title, const QString &label,
                          const QString &cancel_text, const std::function<WorkerState()> &poll,
                          const std::function<void()> &cancel);

} // namespace telmir
