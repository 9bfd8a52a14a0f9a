#include "telmir/core/platform/files.hpp"

#include "telmir/core/platform/wide_text_windows.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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

// How a file is opened: the access, what to do when it exists or not, the file flags and the C
// runtime's flags.
struct OpenMode {
    DWORD access;
    DWORD disposition;
    DWORD attributes;
    int flags;
};

// Backup semantics, so that a folder opens too and can be told apart.
constexpr OpenMode READING{GENERIC_READ, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, _O_RDONLY};
constexpr OpenMode WRITING{GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, _O_WRONLY};
constexpr OpenMode CREATING{GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            _O_RDWR};
constexpr OpenMode CREATING_FOR_WRITING{GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                        _O_WRONLY};
// Without FILE_WRITE_DATA every write lands at the end, also with other writers at work.
constexpr OpenMode APPENDING{FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             _O_WRONLY | _O_APPEND};

// A descriptor of the C runtime for `path`, or -1 with GetLastError set. Opened by the system
// rather than by _wsopen_s, whose sharing leaves out FILE_SHARE_DELETE: with it, a file that
// is open here can still be replaced or removed, as on POSIX systems.
int open_descriptor(const fs::path &path, const OpenMode &mode) {
    const HANDLE handle = CreateFileW(windows::system_path(path).c_str(), mode.access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, mode.disposition, mode.attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), mode.flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    }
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

bool move_over(const std::wstring &from, const std::wstring &to) {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Windows 10's rename by handle and its flags, which these headers declare only for programs
// that require Windows 10; older systems refuse the class as an invalid parameter.
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

// The rename with POSIX semantics (NTFS on Windows 10 1809 and later): the name passes to the
// new file in one step while the open handles keep the old one. False where the system or the
// file system has no such rename.
bool rename_posix(const std::wstring &from, const std::wstring &to) {
    const HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::size_t name_bytes = to.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->Flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, to.c_str(), name_bytes + sizeof(wchar_t));
    const bool renamed = SetFileInformationByHandle(file, RENAME_INFO_EX, info,
                                                    static_cast<DWORD>(buffer.size())) != 0;
    const bool flushed = renamed && FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return renamed && flushed;
}

// A name beside `target` that no file has.
std::wstring aside_name(const std::wstring &target) {
    for (unsigned attempt = 0;; ++attempt) {
        std::wstring name = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt) +
                            L".replaced";
        if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES)
            return name;
    }
}

// Replaces a target that is open elsewhere: in one step where the system can, else by
// renaming it aside (its openers allowed that), moving the source in and deleting the old
// file, which goes once its last handle closes. Should the source not move in, the target
// gets its name back. False, with the target as it was, when neither works.
bool replace_open_target(const std::wstring &from, const std::wstring &to) {
    // A folder or a read-only file refuses for its own reasons, which the caller reports.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return false;
    if (rename_posix(from, to))
        return true;
    const std::wstring aside = aside_name(to);
    if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return false;
    if (!move_over(from, to)) {
        const DWORD error = GetLastError();
        MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        SetLastError(error);
        return false;
    }
    DeleteFileW(aside.c_str());
    return true;
}

// Takes from `path` whatever has the name, a link itself and never what it leads to. A file
// that another handle holds stays under its name after DeleteFileW until that handle closes
// (wherever deletion lacks POSIX semantics: before Windows 10, on FAT volumes), so it is moved
// aside first and deleted there. Folders are never moved: DeleteFileW refuses them.
void free_name(const fs::path &path) {
    const std::wstring name = windows::system_path(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const std::wstring aside = aside_name(name);
        if (MoveFileExW(name.c_str(), aside.c_str(), 0)) {
            if (DeleteFileW(aside.c_str()))
                return;
            const DWORD error = GetLastError(); // a read-only file: it gets its name back
            MoveFileExW(aside.c_str(), name.c_str(), 0);
            fail_windows("Cannot write", path, error);
        }
    }
    if (!DeleteFileW(name.c_str())) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            fail_windows("Cannot write", path, error);
    }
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

SystemFile SystemFile::duplicate() const {
    const int copy = _dup(_fd);
    if (copy < 0)
        fail("Cannot open", _path, errno);
    return SystemFile(copy, _path);
}

void SystemFile::write(std::string_view bytes) {
    if (!write_all(_fd, bytes))
        fail("Cannot write", _path, errno);
}

std::size_t SystemFile::read_at(std::uint64_t offset, char *buffer, std::size_t size) const {
    // The C runtime has no positioned read: the position is moved and put back.
    const __int64 position = _telli64(_fd);
    if (position < 0 || _lseeki64(_fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        fail("Cannot read", _path, errno);
    std::size_t done = 0;
    int error = 0;
    while (done < size) {
        const std::size_t want = std::min<std::size_t>(size - done, 1U << 30);
        const int n = _read(_fd, buffer + done, static_cast<unsigned>(want));
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    _lseeki64(_fd, position, SEEK_SET);
    if (error != 0)
        fail("Cannot read", _path, error);
    return done;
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
    const int fd = open_descriptor(path, READING);
    if (fd < 0)
        fail_windows("Cannot open", path, GetLastError());
    return SystemFile(fd, path);
}

SystemFile open_regular_file(const fs::path &path) {
    // Backup semantics, so that a folder opens too and can be named as one; a pipe or a
    // character device (CON, NUL, a COM port) is refused before anything is read.
    const HANDLE handle = CreateFileW(windows::system_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail_windows("Cannot open", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    const bool known = disk && GetFileInformationByHandle(handle, &info);
    const bool folder = known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!known || folder) {
        CloseHandle(handle);
        throw NotRegularFile("Cannot open", path, folder);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        fail("Cannot open", path, errno);
    }
    return SystemFile(fd, path);
}

SystemFile open_for_writing(const fs::path &path) {
    const int fd = open_descriptor(path, WRITING);
    if (fd < 0)
        fail_windows("Cannot write", path, GetLastError());
    return SystemFile(fd, path);
}

std::optional<SystemFile> create_new_file(const fs::path &path) {
    const int fd = open_descriptor(path, CREATING);
    if (fd >= 0) {
        SystemFile file(fd, path);
        // A device's name (NUL, CON, COM1, in any folder and with any extension) opens the
        // device whatever the disposition: nothing was created.
        if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK)
            throw NotRegularFile("Cannot create", path, false);
        return file;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return std::nullopt;
    fail_windows("Cannot create", path, error);
}

std::optional<FileIdentity> identity_of(const fs::path &path) {
    // Backup semantics, so that folders open too.
    const HANDLE handle = CreateFileW(windows::system_path(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

void write_new_durably(const fs::path &path, std::string_view bytes) {
    free_name(path);
    // CREATE_NEW refuses any name that came back meanwhile.
    SystemFile file(open_descriptor(path, CREATING_FOR_WRITING), path);
    if (!file.is_open())
        fail_windows("Cannot write", path, GetLastError());
    try {
        file.write(bytes);
        file.sync_and_close();
    } catch (const SystemFileError &) {
        file = SystemFile();
        remove_quietly(path);
        throw;
    }
}

void replace_file(const fs::path &source, const fs::path &target) {
    const std::wstring from = windows::system_path(source);
    const std::wstring to = windows::system_path(target);
    if (move_over(from, to))
        return;
    // A target that another handle holds open (a reader, an editor, a virus scanner) cannot be
    // replaced by a plain rename, even when its openers allow deletion.
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && replace_open_target(from, to))
        return;
    fail_windows("Cannot replace", target, error);
}

void append_to_file(const fs::path &path, std::string_view bytes) {
    SystemFile file(open_descriptor(path, APPENDING), path);
    if (!file.is_open())
        fail_windows("Cannot open", path, GetLastError());
    file.write(bytes);
    file.close();
}

bool append_to_own_file(const fs::path &path, std::string_view bytes) {
    // A link, a folder or a device at the name is never opened through.
    const std::wstring name = windows::system_path(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return false;
    const HANDLE handle =
        CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail_windows("Cannot open", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool own =
        GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
        info.nNumberOfLinks == 1 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!own) {
        CloseHandle(handle);
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_APPEND);
    if (fd < 0) {
        CloseHandle(handle);
        fail("Cannot open", path, errno);
    }
    SystemFile file(fd, path);
    file.write(bytes);
    file.close();
    return true;
}

void remove_quietly(const fs::path &path) noexcept {
    DeleteFileW(windows::system_path(path).c_str());
}

std::string_view line_separator() noexcept {
    return "\r\n";
}

} // namespace telmir
