#include "telmir/core/platform/process_identity.hpp"

#include "telmir/core/platform/wide_text_windows.hpp"

#include <windows.h>

#include <shobjidl.h>

#include <string>

namespace telmir {

void set_process_identity(std::string_view app_id) noexcept {
    try {
        const std::wstring id = windows::to_wide(app_id);
        SetCurrentProcessExplicitAppUserModelID(id.c_str());
    } catch (...) {
        // Out of memory for a few dozen characters: the taskbar groups by the executable.
    }
}

} // namespace telmir
