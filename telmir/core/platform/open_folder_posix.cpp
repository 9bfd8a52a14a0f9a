#include "telmir/core/platform/open_folder.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

extern char **environ;

namespace telmir {

namespace {

// The shell ends with 127 when there is no opener to start.
#if defined(__APPLE__)
constexpr const char *OPENER =
    "command -v open >/dev/null 2>&1 || exit 127; open \"$1\" </dev/null >/dev/null 2>&1 &";
#else
constexpr const char *OPENER = "command -v xdg-open >/dev/null 2>&1 || exit 127; "
                               "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &";
#endif

} // namespace

bool open_folder(const std::filesystem::path &folder) noexcept {
    // A shell starts the opener in the background and ends at once, so the opener is never the
    // program's child: nothing is left to wait for and no zombie stays behind.
    char shell[] = "sh";
    char command_flag[] = "-c";
    char script_name[] = "telmir-open-folder";
    std::string script = OPENER;
    std::string path = folder.string();
    char *argv[] = {shell, command_flag, script.data(), script_name, path.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace telmir
