// How a program installed under a prefix lies on disk, and the rules that recognise it. Pure
// functions of paths and texts, the same on every system; `run_kind` in paths.hpp applies them
// to the running program.
#pragma once

#include <filesystem>
#include <string_view>

namespace telmir {

// Where a run finds its resources and keeps its data.
enum class RunKind {
    Unpackaged, // a build started from anywhere but an install: both in the source tree
    Packaged,   // the distributed executable: both in the executable's folder
    Installed,  // <prefix>/bin: resources in <prefix>/share/telmir, data in the user's folder
};

// The kind of run of an executable (absolute, links resolved) of a packaged or an unpackaged
// build. A packaged build is packaged wherever it lies. Any other build is installed when its
// executable sits in a folder named `bin` whose sibling `share/telmir/assets` is a folder (the
// layout the install rules make under any prefix), and unpackaged otherwise, so a build
// folder stays an unpackaged run.
RunKind decide_run_kind(const std::filesystem::path &executable, bool packaged_build);

// The resource folder of an installed executable: <prefix>/share/telmir beside its `bin`.
std::filesystem::path installed_resource_dir(const std::filesystem::path &executable);

// The installed program's data root by the XDG rules: `xdg_data_home`/telmir when that is an
// absolute path, else `home`/.local/share/telmir. An empty text stands for an unset variable,
// and a relative one counts as unset. Throws when neither gives an absolute folder.
std::filesystem::path user_data_root(std::string_view xdg_data_home, std::string_view home);

} // namespace telmir
