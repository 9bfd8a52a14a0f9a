#include "telmir/core/platform/process_identity.hpp"

namespace telmir {

// The desktops of other systems group windows by the program's desktop entry instead.
void set_process_identity(std::string_view) noexcept {}

} // namespace telmir
