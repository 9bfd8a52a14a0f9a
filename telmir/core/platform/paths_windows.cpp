#include "telmir/core/platform/paths.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

#include <windows.h>

namespace telmir {

namespace {

std::filesystem::path raw_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            throw std::runtime_error("Cannot determine the program's own path");
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::filesystem::path executable_path() {
    auto path = raw_executable_path();
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path) : resolved;
}

// A Windows program is never installed under a prefix: the distributed executable is packaged,
// any other build unpackaged.
RunKind run_kind() {
#if defined(TELMIR_PACKAGED)
    return RunKind::Packaged;
#else
    return RunKind::Unpackaged;
#endif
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
