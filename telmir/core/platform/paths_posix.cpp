#include "telmir/core/platform/paths.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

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

std::filesystem::path resource_dir() {
#if defined(TELMIR_PACKAGED)
    // A folder of the program's own beside the user's data: were they one folder, the user's
    // copies of the catalogues would be the packaged ones, and a typo in one would stop the
    // program.
    return executable_path().parent_path() / "resources";
#else
    return std::filesystem::path(TELMIR_SOURCE_ROOT);
#endif
}

std::filesystem::path data_root() {
#if defined(TELMIR_PACKAGED)
    return executable_path().parent_path();
#else
    return std::filesystem::path(TELMIR_SOURCE_ROOT);
#endif
}

} // namespace telmir
