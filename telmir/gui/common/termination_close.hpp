// Closing the window when the system asks the program to end.
#pragma once

class QWidget;

namespace telmir {

// From now on SIGTERM, SIGINT and SIGHUP close `window` the way its close button does, so
// its close sequence stores what it stores, also while a modal dialog of the window is open.
// A second request ends the program at once. Does nothing where the system sends no such
// requests.
void close_on_termination_request(QWidget &window);

} // namespace telmir
