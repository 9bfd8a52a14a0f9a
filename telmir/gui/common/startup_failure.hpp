// Reporting a failure that ends the program before its window is shown.
#pragma once

#include <string_view>

namespace telmir {

// Writes "<program>: error: <message>" to standard error and shows the message in a modal
// box, since a program started from the desktop has nobody reading standard error.
void report_startup_failure(std::string_view program, std::string_view message);

} // namespace telmir
