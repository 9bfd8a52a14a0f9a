/*
 * Joins names onto the resource directory and hands the results to Qt as strings with forward
 * slashes.
 */
#include "telmir/gui/common/resources.hpp"

#include <filesystem>

#include "telmir/core/platform/paths.hpp"

namespace telmir {

namespace {

QString to_qstring(const std::filesystem::path &path) {
    return QString::fromStdU16String(path.generic_u16string());
}

} // namespace

QString asset_path(const QString &name) {
    // An absolute name would replace the directory instead of being joined to it.
    return to_qstring(resource_dir() / "assets" / name.toStdU16String());
}

QString license_path() {
    return to_qstring(resource_dir() / "LICENSE.md");
}

} // namespace telmir
