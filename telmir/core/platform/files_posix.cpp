/*
 * Implements the file operations of files.hpp with POSIX calls on plain descriptors. SystemFile
 * owns one descriptor, with -1 standing for none; moving or releasing it passes on the duty to
 * close, so each descriptor has one owner. The free functions open a descriptor with the flags
 * their promise needs, wrap it, and let the destructor close it when a later step throws. Failures
 * go through fail(), which turns errno into a SystemFileError, so errno has to be read before
 * another system call can change it.
 */
#include "telmir/core/platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telmir {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string_view action, const fs::path &path, int error) {
    throw SystemFileError(action, path, std::strerror(error), error == ENOENT);
}

// Inode numbers are unique only within one device, so both parts are needed to tell files apart.
FileIdentity identity_from(const struct stat &info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Writes everything, going on after interruptions; false with errno set on failure.
bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    // One write may take only part of the bytes: of 10, a first call that takes 6 leaves done at
    // 6, and the next offers the last 4. Empty input makes no call and succeeds.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so the caller would otherwise report a stale
            // reason.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a rename or a new name in `folder` durable; a failure leaves a complete file either way.
void sync_folder(const fs::path &folder) {
    // A bare name such as "a.txt" has an empty parent path, which open() would refuse; its folder
    // is the current one.
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

SystemFile::~SystemFile() {
    if (_fd >= 0)
        ::close(_fd);
}

SystemFile &SystemFile::operator=(SystemFile &&other) noexcept {
    // Without this check, a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (_fd >= 0)
            ::close(_fd);
        _fd = other.release();
        _path = std::move(other._path);
    }
    return *this;
}

int SystemFile::release() noexcept {
    const int fd = _fd;
    _fd = -1;
    return fd;
}

SystemFile SystemFile::duplicate() const {
    // Takes the lowest free number and sets close-on-exec in the same step; the flag is not
    // inherited from the original descriptor.
    const int copy = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        fail("Cannot open", _path, errno);
    return SystemFile(copy, _path);
}

void SystemFile::write(std::string_view bytes) {
    if (!write_all(_fd, bytes))
        fail("Cannot write", _path, errno);
}

std::size_t SystemFile::read_at(std::uint64_t offset, char *buffer, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        // pread takes its own offset and leaves the shared position alone. With offset 100 and 30
        // bytes already read, the next call starts at 130.
        const ssize_t n =
            ::pread(_fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("Cannot read", _path, errno);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

FileIdentity SystemFile::identity() const {
    struct stat info {};
    if (::fstat(_fd, &info) != 0)
        fail("Cannot examine", _path, errno);
    return identity_from(info);
}

bool SystemFile::is_folder() const {
    struct stat info {};
    // A failing fstat counts as "not a folder" here, whereas identity() throws.
    return ::fstat(_fd, &info) == 0 && S_ISDIR(info.st_mode);
}

void SystemFile::sync_and_close() {
    // Released first, so that the destructor cannot close the same number again when this throws;
    // by then it might belong to another file.
    const int fd = release();
    // EINVAL: a pipe or device that cannot be synchronised, which is no failure to write.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    // Saved because close() may overwrite errno. The descriptor is closed even after a failed
    // sync, and the sync's error is reported first.
    const int sync_error = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced)
        fail("Cannot write", _path, sync_error);
    if (!closed)
        fail("Cannot write", _path, errno);
}

void SystemFile::close() {
    if (::close(release()) != 0)
        fail("Cannot write", _path, errno);
}

SystemFile open_for_reading(const fs::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        fail("Cannot open", path, errno);
    return SystemFile(fd, path);
}

SystemFile open_regular_file(const fs::path &path) {
    // Non-blocking, so that a FIFO without a writer opens at once instead of waiting for one;
    // the flag is cleared again for the regular file that remains.
    SystemFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY), path);
    if (!file.is_open())
        fail("Cannot open", path, errno);
    // Examines the open descriptor rather than the name, so the file checked is the one later
    // read, even if the name changes meanwhile.
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        fail("Cannot open", path, errno);
    if (!S_ISREG(info.st_mode))
        throw NotRegularFile("Cannot open", path, S_ISDIR(info.st_mode));
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail("Cannot open", path, errno);
    return file;
}

SystemFile open_for_writing(const fs::path &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        fail("Cannot write", path, errno);
    return SystemFile(fd, path);
}

std::optional<SystemFile> create_new_file(const fs::path &path) {
    // With O_EXCL a link at this name also counts as existing, even one that leads nowhere.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd >= 0)
        return SystemFile(fd, path);
    if (errno == EEXIST)
        return std::nullopt;
    fail("Cannot create", path, errno);
}

std::optional<FileIdentity> identity_of(const fs::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identity_from(info);
}

void write_durably(const fs::path &path, std::string_view bytes) {
    SystemFile file = open_for_writing(path);
    file.write(bytes);
    file.sync_and_close();
}

void write_new_durably(const fs::path &path, std::string_view bytes) {
    // unlink removes a link itself, never what it leads to; O_EXCL then refuses any name that
    // came back meanwhile, a link included.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        fail("Cannot write", path, errno);
    SystemFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644),
                    path);
    if (!file.is_open())
        fail("Cannot write", path, errno);
    try {
        file.write(bytes);
        file.sync_and_close();
    } catch (const SystemFileError &) {
        // Closes the file if write() threw; after sync_and_close() the descriptor is already gone
        // and this does nothing.
        file = SystemFile();
        ::unlink(path.c_str());
        throw;
    }
}

void replace_file(const fs::path &source, const fs::path &target) {
    // rename works only within one file system; across two it fails instead of copying.
    if (std::rename(source.c_str(), target.c_str()) != 0)
        fail("Cannot replace", target, errno);
    sync_folder(target.parent_path());
}

void append_to_file(const fs::path &path, std::string_view bytes) {
    SystemFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), path);
    if (!file.is_open())
        fail("Cannot open", path, errno);
    file.write(bytes);
    // Closed explicitly because the destructor would drop an error from close().
    file.close();
}

bool append_to_own_file(const fs::path &path, std::string_view bytes) {
    // No link is followed, and a FIFO without a reader refuses a non-blocking open at once.
    SystemFile file(
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
               0644),
        path);
    if (!file.is_open()) {
        // In order: a link (ELOOP, or EMLINK on some systems), a FIFO without a reader, a folder.
        if (errno == ELOOP || errno == EMLINK || errno == ENXIO || errno == EISDIR)
            return false;
        fail("Cannot open", path, errno);
    }
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        fail("Cannot open", path, errno);
    // A FIFO that has a reader does open, and is turned away here. A link count above 1 means the
    // bytes would also appear under another name. Nothing has been written yet.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
        return false;
    file.write(bytes);
    file.close();
    return true;
}

void remove_quietly(const fs::path &path) noexcept {
    ::unlink(path.c_str());
}

std::string_view line_separator() noexcept {
    return "\n";
}

} // namespace telmir
