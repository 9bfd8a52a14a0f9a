// Closing the window when the system asks the program to end.
#pragma once

class QDialog;
class QWidget;

namespace telmir {

// From now on SIGTERM, SIGINT and SIGHUP close `window` the way its close button does, so
// its close sequence stores what it stores; a modal box open at that moment is closed first
// as its Cancel would close it.
// A second request ends the program at once. Does nothing where the system sends no such
// requests.
void close_on_termination_request(QWidget &window);

// The same for a box shown before any window exists (a start-up failure): the first request
// closes it as its Cancel would, so the program ends instead of waiting on it.
void reject_on_termination_request(QDialog &box);

} // namespace telmir
