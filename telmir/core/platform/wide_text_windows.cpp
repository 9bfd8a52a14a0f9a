/*
 * Converts text between UTF-8 and UTF-16, extends long file names and words system error codes.
 * Both converters call the system twice, first without a buffer to learn the length, then to fill
 * a string of that size. The functions share no state; system_message ends in to_utf8.
 */
#include "telmir/core/platform/wide_text_windows.hpp"

#include <windows.h>

#include <string>

namespace telmir::windows {

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    // The explicit length means no terminating null is needed in the input or counted in n.
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::wstring system_path(const std::filesystem::path &path) {
    // CreateDirectoryW's limit, the smallest of the file calls: MAX_PATH less an 8.3 name.
    constexpr std::size_t SHORT_NAME_LIMIT = MAX_PATH - 12;
    const std::wstring &name = path.native();
    // MAX_PATH is 260, so 247 units pass unchanged and 248 are extended.
    if (name.size() < SHORT_NAME_LIMIT || name.starts_with(LR"(\\?\)"))
        return name;
    // The \\?\ form is taken as it stands: only a full path with the separators and the "."
    // and ".." components resolved names the file meant.
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return name;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    // The first call's size counts the terminating null, the second's n does not; n >= size means
    // the full path grew between them.
    if (n == 0 || n >= size)
        return name;
    full.resize(n);
    // \\server\share\f becomes \\?\UNC\server\share\f, its two leading backslashes dropped.
    if (full.starts_with(LR"(\\)"))
        return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

std::string system_message(unsigned long code) {
    LPWSTR buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr)
        return "Windows error " + std::to_string(code);
    std::wstring text(buffer, n);
    // The system allocated the buffer, so it is freed once copied.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
        text.pop_back();
    return to_utf8(text);
}

} // namespace telmir::windows
