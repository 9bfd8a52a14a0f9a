#include "telmir/core/platform/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telmir {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

} // namespace

FileBytes read_regular_file(const std::filesystem::path &path, std::size_t max_bytes) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer;
    // the flag changes nothing for a regular file.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return {errno == ENOENT ? FileRead::Missing : FileRead::Failed, {}};
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return {FileRead::Failed, {}};
    if (!S_ISREG(info.st_mode))
        return {FileRead::NotRegular, {}};
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > max_bytes)
        return {FileRead::TooLarge, {}};

    // One byte more than its size is asked for, so that a file that grew meanwhile is read
    // on up to the limit.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > max_bytes)
                return {FileRead::TooLarge, {}};
            bytes.resize(std::min(2 * bytes.size(), max_bytes + 1));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {FileRead::Failed, {}};
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return {FileRead::Done, std::move(bytes)};
}

} // namespace telmir
