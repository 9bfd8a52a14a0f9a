#include "telmir/gui/common/termination_close.hpp"

#include <optional>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include "telmir/core/platform/termination_requests.hpp"

namespace telmir {

namespace {

// More boxes than the program ever stacks; a box that will not close ends the loop.
constexpr int MAX_STACKED_BOXES = 32;

// Every open modal box is closed as its Cancel would close it: no box waits for an answer
// that nobody will give, and the code that opened it goes on to its end.
void close_modal_boxes() {
    for (int i = 0; i < MAX_STACKED_BOXES; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

// Runs `act` once, on the first termination request; nothing where the system sends none.
template <class F> void on_first_request(QObject &owner, F act) {
    const std::optional<int> requests = watch_termination_requests();
    if (!requests)
        return;
    auto *notifier = new QSocketNotifier(*requests, QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [notifier, act] {
        notifier->setEnabled(false);
        take_termination_request();
        act();
    });
}

} // namespace

void close_on_termination_request(QWidget &window) {
    on_first_request(window, [&window] {
        close_modal_boxes();
        window.close();
    });
}

void reject_on_termination_request(QDialog &box) {
    on_first_request(box, [&box] { box.reject(); });
}

} // namespace telmir
