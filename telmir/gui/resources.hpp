// Where the program finds its packaged files, independently of the working directory.
#pragma once

#include <QString>

namespace telmir {

// The folder the program serves its packaged files from: the executable's folder in a
// packaged build, the source tree's root otherwise. Needs a QCoreApplication when packaged.
QString resource_dir();

// Path of a packaged asset, e.g. asset_path("telmir.png") -> <resource dir>/assets/telmir.png.
QString asset_path(const QString &name);

// Path of the packaged LICENSE.md.
QString license_path();

// Folder of the packaged language catalogues.
QString language_dir();

} // namespace telmir
