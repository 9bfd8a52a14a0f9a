#include "telmir/core/platform/open_folder.hpp"

#include <windows.h>

#include <shellapi.h>

namespace telmir {

void open_folder(const std::filesystem::path &folder) noexcept {
    // No verb: the shell's default action for a folder, which is the file manager.
    ShellExecuteW(nullptr, nullptr, folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace telmir
