#include "telmir/core/platform/standard_streams.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace telmir {

void reserve_standard_streams() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() returns the lowest free number, which is this one. Read-only, so that
            // writing to a closed output still fails as it did, rather than vanishing.
            ::open("/dev/null", O_RDONLY);
        }
    }
}

bool standard_output_is_terminal() noexcept {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool standard_error_is_terminal() noexcept {
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace telmir
