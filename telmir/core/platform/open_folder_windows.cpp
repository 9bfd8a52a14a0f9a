#include "telmir/core/platform/open_folder.hpp"

#include <windows.h>

#include <shellapi.h>

namespace telmir {

bool open_folder(const std::filesystem::path &folder) noexcept {
    // No verb: the shell's default action for a folder, which is the file manager. Values above
    // 32 mean success.
    const HINSTANCE result =
        ShellExecuteW(nullptr, nullptr, folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace telmir
