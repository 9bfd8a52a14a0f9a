// Paths of the packaged files, for the widgets; independent of the working directory.
#pragma once

#include <QString>

namespace telmir {

// Path of a packaged asset in the resource directory's `assets` folder (see resource_dir in
// telmir/core/paths.hpp), e.g. asset_path("telmir.png").
QString asset_path(const QString &name);

// Path of the packaged LICENSE.md in the resource directory.
QString license_path();

} // namespace telmir
