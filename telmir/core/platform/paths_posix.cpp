#include "telmir/core/platform/paths.hpp"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace telmir {

namespace {

std::filesystem::path raw_executable_path() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        throw std::runtime_error("Cannot determine the program's own path");
    }
    return std::filesystem::path(buffer.c_str());
#else
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("Cannot determine the program's own path: " + error.message());
    }
    return path;
#endif
}

} // namespace

std::filesystem::path executable_path() {
    auto path = raw_executable_path();
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path) : resolved;
}

#if !defined(TELMIR_PACKAGED)
namespace {

// Without its own path the program cannot be an install; a source-tree run never needed it.
RunKind decide_this_run() {
    try {
        return decide_run_kind(executable_path(), false);
    } catch (const std::runtime_error &) {
        return RunKind::Unpackaged;
    }
}

// HOME, or for a process started without it, the home folder in the user database.
std::string home_folder() {
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

std::filesystem::path installed_data_root() {
    const char *xdg_data_home = std::getenv("XDG_DATA_HOME");
    return user_data_root(xdg_data_home != nullptr ? xdg_data_home : "", home_folder());
}

} // namespace
#endif

RunKind run_kind() {
#if defined(TELMIR_PACKAGED)
    return RunKind::Packaged;
#else
    static const RunKind kind = decide_this_run();
    return kind;
#endif
}

std::filesystem::path resource_dir() {
#if defined(TELMIR_PACKAGED)
    // A folder of the program's own beside the user's data: were they one folder, the user's
    // copies of the catalogues would be the packaged ones, and a typo in one would stop the
    // program.
    return executable_path().parent_path() / "resources";
#else
    if (run_kind() == RunKind::Installed)
        return installed_resource_dir(executable_path());
    return std::filesystem::path(TELMIR_SOURCE_ROOT);
#endif
}

std::filesystem::path data_root() {
#if defined(TELMIR_PACKAGED)
    return executable_path().parent_path();
#else
    if (run_kind() == RunKind::Installed)
        return installed_data_root();
    return std::filesystem::path(TELMIR_SOURCE_ROOT);
#endif
}

} // namespace telmir
