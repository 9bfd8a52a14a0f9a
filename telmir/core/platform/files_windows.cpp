/*
 * Gives SystemFile and the file operations their Windows form, using C runtime descriptors to read
 * and write, and Windows handles for identity, attributes and renaming. Each failure must go to
 * the helper that matches its source: errno to fail, GetLastError to fail_windows; both throw
 * SystemFileError. Descriptors are opened through open_descriptor in binary mode, so bytes are
 * stored exactly as given and line ends are the caller's business, with line_separator to supply
 * them.
 */
#include "telmir/core/platform/files.hpp"

#include "telmir/core/platform/wide_text_windows.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace telmir {

namespace fs = std::filesystem;

namespace {

// The C runtime's failures carry errno; the Windows interfaces' GetLastError.
[[noreturn]] void fail(std::string_view action, const fs::path &path, int error) {
    throw SystemFileError(action, path, std::strerror(error), error == ENOENT);
}

// Windows reports a missing file and a missing folder on the way to it by different codes; both
// count as missing.
[[noreturn]] void fail_windows(std::string_view action, const fs::path &path, DWORD error) {
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    throw SystemFileError(action, path, windows::system_message(error), missing);
}

FileIdentity identity_from(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    // Returns a default identity instead of throwing, as no path is known here for a message;
    // SystemFile::identity makes the query itself first so that it can throw.
    if (!GetFileInformationByHandle(handle, &info))
        return {};
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 0x100000002.
    const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return {info.dwVolumeSerialNumber, index};
}

// Returns -1 with errno set on failure. Without _O_BINARY the runtime would turn each "\n" into
// "\r\n", making "\r\r\n" of line_separator's text. _O_NOINHERIT keeps the descriptor from child
// processes, and _SH_DENYNO lets others open the file meanwhile.
int open_descriptor(const fs::path &path, int flags) {
    int fd = -1;
    _wsopen_s(&fd, path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
              _S_IREAD | _S_IWRITE);
    return fd;
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // _write takes an unsigned count but returns an int, so a piece must fit both. At 1 GiB a
        // piece, 2.5 GiB take at least three calls.
        const std::size_t want = std::min<std::size_t>(bytes.size() - done, 1U << 30);
        const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(want));
        if (n <= 0) {
            // A return of 0 leaves errno unset, and the callers report errno.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

SystemFile::~SystemFile() {
    if (_fd >= 0)
        _close(_fd);
}

SystemFile &SystemFile::operator=(SystemFile &&other) noexcept {
    // A self-move must not close the descriptor it keeps.
    if (this != &other) {
        if (_fd >= 0)
            _close(_fd);
        _fd = other.release();
        _path = std::move(other._path);
    }
    return *this;
}

// The destructor ignores -1, so from here on the caller has to close the returned descriptor.
int SystemFile::release() noexcept {
    const int fd = _fd;
    _fd = -1;
    return fd;
}

void SystemFile::write(std::string_view bytes) {
    if (!write_all(_fd, bytes))
        fail("Cannot write", _path, errno);
}

FileIdentity SystemFile::identity() const {
    // The handle still belongs to the descriptor: it must not be passed to CloseHandle.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fd));
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        fail_windows("Cannot examine", _path, GetLastError());
    return identity_from(handle);
}

// Any failure to query answers false rather than throwing.
bool SystemFile::is_folder() const {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fd));
    BY_HANDLE_FILE_INFORMATION info{};
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void SystemFile::sync_and_close() {
    // Given up first, so that the destructor does not close it a second time when one of the
    // failures below throws.
    const int fd = release();
    const bool synced = _commit(fd) == 0;
    // _close may change errno, and a failed commit is reported ahead of a failed close.
    const int sync_error = errno;
    const bool closed = _close(fd) == 0;
    if (!synced)
        fail("Cannot write", _path, sync_error);
    if (!closed)
        fail("Cannot write", _path, errno);
}

void SystemFile::close() {
    if (_close(release()) != 0)
        fail("Cannot write", _path, errno);
}

SystemFile open_for_reading(const fs::path &path) {
    const int fd = open_descriptor(path, _O_RDONLY);
    if (fd < 0)
        fail("Cannot open", path, errno);
    return SystemFile(fd, path);
}

SystemFile open_for_writing(const fs::path &path) {
    const int fd = open_descriptor(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
    if (fd < 0)
        fail("Cannot write", path, errno);
    return SystemFile(fd, path);
}

std::optional<SystemFile> create_new_file(const fs::path &path) {
    // With _O_EXCL an existing file fails with EEXIST instead of being opened, which becomes
    // nullopt below.
    const int fd = open_descriptor(path, _O_CREAT | _O_EXCL | _O_RDWR);
    if (fd >= 0)
        return SystemFile(fd, path);
    if (errno == EEXIST)
        return std::nullopt;
    fail("Cannot create", path, errno);
}

// Access 0 suffices to query attributes, so no right to read the content is needed. Any failure to
// open gives nullopt.
std::optional<FileIdentity> identity_of(const fs::path &path) {
    // Backup semantics, so that folders open too.
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const FileIdentity identity = identity_from(handle);
    CloseHandle(handle);
    return identity;
}

void write_durably(const fs::path &path, std::string_view bytes) {
    // The old content is lost at this open, whatever happens later; if write throws, the
    // destructor closes the file.
    SystemFile file = open_for_writing(path);
    file.write(bytes);
    file.sync_and_close();
}

void replace_file(const fs::path &source, const fs::path &target) {
    // Without the first flag an existing target makes the move fail. The second holds the return
    // until the move has reached the disk. Copying is not allowed for, so a move to another volume
    // fails and throws.
    if (!MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail_windows("Cannot replace", target, GetLastError());
}

void append_to_file(const fs::path &path, std::string_view bytes) {
    SystemFile file(open_descriptor(path, _O_WRONLY | _O_CREAT | _O_APPEND), path);
    // Checked after construction, which is fine for the owner: its destructor skips a negative
    // descriptor.
    if (!file.is_open())
        fail("Cannot open", path, errno);
    file.write(bytes);
    file.close();
}

void remove_quietly(const fs::path &path) noexcept {
    // The result is dropped, so a file already gone is no error.
    _wunlink(path.c_str());
}

std::string_view line_separator() noexcept {
    return "\r\n";
}

} // namespace telmir
