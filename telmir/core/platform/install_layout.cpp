/*
 * Recognises an installed program by the folders around its executable and builds its resource and
 * data paths; only the check for the assets folder touches the disk.
 */
#include "telmir/core/platform/install_layout.hpp"

#include <stdexcept>
#include <system_error>

namespace telmir {

RunKind decide_run_kind(const std::filesystem::path &executable, bool packaged_build) {
    if (packaged_build)
        return RunKind::Packaged;
    // With an error code, a missing or unreadable folder yields false instead of throwing, so the
    // run counts as unpackaged.
    std::error_code error;
    const bool installed =
        executable.parent_path().filename() == "bin" &&
        std::filesystem::is_directory(installed_resource_dir(executable) / "assets", error);
    return installed ? RunKind::Installed : RunKind::Unpackaged;
}

std::filesystem::path installed_resource_dir(const std::filesystem::path &executable) {
    // Drops the file name, then its folder: /opt/x/bin/app gives /opt/x/share/telmir.
    return executable.parent_path().parent_path() / "share" / "telmir";
}

std::filesystem::path user_data_root(std::string_view xdg_data_home, std::string_view home) {
    const std::filesystem::path xdg(xdg_data_home);
    // An empty path is not absolute, so this one test covers unset and relative values.
    if (xdg.is_absolute())
        return xdg / "telmir";
    const std::filesystem::path home_path(home);
    if (home_path.is_absolute())
        return home_path / ".local" / "share" / "telmir";
    throw std::runtime_error("Cannot find a folder for the program's data: neither "
                             "XDG_DATA_HOME nor HOME names an absolute folder");
}

} // namespace telmir
