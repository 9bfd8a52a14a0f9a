#include "telmir/core/platform/regular_file.hpp"

#include "telmir/core/platform/wide_text_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace telmir {

namespace {

// Not copyable, since two copies would close one handle twice. It tests for INVALID_HANDLE_VALUE
// because CreateFileW reports failure by that, not by null.
class Handle {
public:
    explicit Handle(HANDLE handle) : _handle(handle) {}
    ~Handle() {
        if (_handle != INVALID_HANDLE_VALUE)
            CloseHandle(_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return _handle; }

private:
    HANDLE _handle;
};

bool is_folder(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

FileBytes read_regular_file(const std::filesystem::path &path, std::size_t max_bytes) {
    // Backup semantics, so that a folder opens and is told apart rather than refused as if its
    // reading were denied.
    const Handle file(CreateFileW(windows::system_path(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? FileRead::Missing : FileRead::Failed, {}};
    }
    // Pipes and character devices (CON, NUL, COM ports) are not disk files; folders are on disk
    // but hold no bytes of their own.
    if (GetFileType(file.get()) != FILE_TYPE_DISK || is_folder(file.get()))
        return {FileRead::NotRegular, {}};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return {FileRead::Failed, {}};
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > max_bytes)
        return {FileRead::TooLarge, {}};

    // One byte more than its size is asked for, so that a file that grew meanwhile is read
    // on up to the limit.
    std::string bytes(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > max_bytes)
                return {FileRead::TooLarge, {}};
            bytes.resize(std::min(2 * bytes.size(), max_bytes + 1));
        }
        const std::size_t want = std::min<std::size_t>(bytes.size() - done, 1U << 30);
        DWORD n = 0;
        if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(want), &n, nullptr))
            return {FileRead::Failed, {}};
        if (n == 0)
            break;
        done += n;
    }
    bytes.resize(done);
    return {FileRead::Done, std::move(bytes)};
}

} // namespace telmir
