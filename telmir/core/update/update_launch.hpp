// Starting the staged update script under Windows PowerShell as a process of its own that
// outlives the program, and removing the backup an earlier update procedure left.
#pragma once

#include "telmir/core/platform/child_process.hpp"
#include "telmir/core/platform/quoted_arguments.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace telmir {

inline constexpr std::string_view UPDATE_SCRIPT = "apply_update.ps1";

// `path` absolute, with its links resolved as far as it exists; the path itself when even
// that fails.
std::filesystem::path resolved_path(const std::filesystem::path &path);

// The command line that runs the staged script under Windows PowerShell from `system_root`
// (C:\Windows when empty).
std::string update_command_line(std::string_view system_root, const std::filesystem::path &script,
                                const std::filesystem::path &manifest);

// Starts the update script of the staging folder that holds `manifest`, in the folder of the
// executable it replaces, without waiting for it. Throws with the system's text.
ChildProcess launch_update(const std::filesystem::path &manifest);

// The environment for the script: `environment` without the packaged start-up stage's
// hand-over state, so that the executables the script starts set themselves up afresh.
Environment independent_environment(Environment environment = process_environment());

// Removes the backup an earlier update procedure left: `executable`'s full path with ".bak"
// appended. True when it is gone or was never there, false when the system would not remove
// it.
bool remove_legacy_backup(const std::filesystem::path &executable);

} // namespace telmir
