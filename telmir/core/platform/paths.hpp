#pragma once

#include "telmir/core/platform/install_layout.hpp"

#include <filesystem>

namespace telmir {

// The running executable's own file, absolute, links resolved.
std::filesystem::path executable_path();

// The kind of this run (`decide_run_kind` for the running executable), decided at the first
// call and the same for the rest of the process.
RunKind run_kind();

// The folder the program serves its packaged data from (the `assets` and `language`
// folders and LICENSE.md): `resources` beside the executable in the packaged build, apart
// from the user's data, so that the user's copies of the catalogues are never the packaged
// ones; <prefix>/share/telmir when installed; the source tree's root otherwise, whatever the
// working directory is.
std::filesystem::path resource_dir();

// The folder the program keeps its data under (config, recdata, masterdata, language): the
// executable's folder in the packaged build, the user's data folder when installed
// (`user_data_root`), the source tree's root otherwise.
std::filesystem::path data_root();

} // namespace telmir
