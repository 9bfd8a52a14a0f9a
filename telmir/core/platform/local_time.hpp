// The local calendar time of a moment.
#pragma once

#include <ctime>

namespace telmir {

// `moment` in the local time zone, from the thread-safe call of each system.
std::tm local_time(std::time_t moment);

} // namespace telmir
