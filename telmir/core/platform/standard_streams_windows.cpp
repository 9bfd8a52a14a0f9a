#include "telmir/core/platform/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

namespace telmir {

void reserve_standard_streams() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        // -1: the number is free (-2 would be a descriptor without a console, still taken).
        if (_get_osfhandle(fd) == -1) {
            // The C runtime also hands out the lowest free number. Read-only, so that writing
            // to a closed output still fails as it did, rather than vanishing.
            _open("NUL", _O_RDONLY | _O_BINARY);
        }
    }
}

bool standard_output_is_terminal() noexcept {
    return _isatty(1) != 0;
}

bool standard_error_is_terminal() noexcept {
    return _isatty(2) != 0;
}

} // namespace telmir
