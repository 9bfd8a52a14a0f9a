// Showing a folder in the desktop's file manager.
#pragma once

#include <filesystem>

namespace telmir {

// Opens `folder` in the file manager without waiting for it: the shell's default action on
// Windows, the command `open` on macOS, `xdg-open` elsewhere. Returns false when no file
// manager could be started (no opener installed), so the caller can say where the folder is.
bool open_folder(const std::filesystem::path &folder) noexcept;

} // namespace telmir
