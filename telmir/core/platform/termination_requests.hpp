// The system's requests to end the program, turned into something an event loop can watch.
#pragma once

#include <optional>

namespace telmir {

// From the first call on, SIGTERM, SIGINT and SIGHUP no longer end the program: the first
// of them makes the returned descriptor readable, so the event loop can close the window
// the way its close button does. A second request ends the program at once, as the signal
// would have. A signal that was ignored when the program started (nohup) stays ignored.
// Later calls return the same descriptor. No value where the system sends no such requests
// to a windowed program.
std::optional<int> watch_termination_requests();

// Reads what the first request left on the descriptor, so it no longer shows as readable.
void take_termination_request();

} // namespace telmir
