/*
 * Reads the environment and process id through POSIX calls. The Windows-only operations stay
 * callable: starting a command line throws, and DllSearchReset does nothing.
 */
#include "telmir/core/platform/child_process.hpp"

#include <unistd.h>

#include <stdexcept>

extern char **environ;

namespace telmir {

Environment process_environment() {
    Environment environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        // The split is at the first equals sign, so "A=b=c" gives A and "b=c"; an entry without
        // one becomes a name with an empty value.
        if (equals == std::string::npos)
            environment.emplace_back(text, std::string());
        else
            environment.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

std::uint64_t current_process_id() noexcept {
    return static_cast<std::uint64_t>(getpid());
}

bool can_start_windows_command_lines() noexcept {
    return false;
}

ChildProcess start_independent_process(const std::string &, const std::filesystem::path &,
                                       const Environment &) {
    throw std::runtime_error("Windows command lines can only be started on Windows");
}

DllSearchReset::DllSearchReset() noexcept = default;

DllSearchReset::~DllSearchReset() = default;

} // namespace telmir
