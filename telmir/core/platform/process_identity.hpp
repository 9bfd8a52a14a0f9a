// The identity under which the desktop groups the program's windows.
#pragma once

#include <string_view>

namespace telmir {

// Gives the process an explicit application user model ID on Windows, before any window
// exists; does nothing elsewhere. Its failure is ignored: it never stops the program.
void set_process_identity(std::string_view app_id) noexcept;

} // namespace telmir
