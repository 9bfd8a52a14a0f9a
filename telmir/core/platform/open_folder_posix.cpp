#include "telmir/core/platform/open_folder.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

extern char **environ;

namespace telmir {

namespace {

#if defined(__APPLE__)
constexpr const char *OPENER = "open \"$1\" </dev/null >/dev/null 2>&1 &";
#else
constexpr const char *OPENER = "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &";
#endif

} // namespace

void open_folder(const std::filesystem::path &folder) noexcept {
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
        return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace telmir
