/*
 * Turns a termination request into a close of the window, through a descriptor that the event loop
 * watches.
 */
#include "telmir/gui/common/termination_close.hpp"

#include <optional>

#include <QSocketNotifier>
#include <QWidget>

#include "telmir/core/platform/termination_requests.hpp"

namespace telmir {

void close_on_termination_request(QWidget &window) {
    const std::optional<int> requests = watch_termination_requests();
    if (!requests)
        return;
    auto *notifier = new QSocketNotifier(*requests, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [notifier, &window] {
        // Switched off first: a close handler that opens a dialog runs a nested event loop, where
        // the notifier could fire again.
        notifier->setEnabled(false);
        take_termination_request();
        window.close();
    });
}

} // namespace telmir
