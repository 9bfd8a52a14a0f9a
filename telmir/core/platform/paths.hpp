#pragma once

#include <filesystem>

namespace telmir {

// The running executable's own file, absolute, links resolved.
std::filesystem::path executable_path();

// The folder the program serves its packaged data from (the `assets` and `language`
// folders and LICENSE.md): `resources` beside the executable in the packaged build, apart
// from the user's data, so that the user's copies of the catalogues are never the packaged
// ones; the source tree's root otherwise, whatever the working directory is.
std::filesystem::path resource_dir();

// The folder the program keeps its data under (config, recdata, masterdata, language): the
// executable's folder in the packaged build, the source tree's root otherwise.
std::filesystem::path data_root();

} // namespace telmir
