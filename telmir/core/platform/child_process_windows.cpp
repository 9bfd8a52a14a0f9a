/*
 * Reads this process's environment, starts a command line that runs on independently, and lifts
 * the program's DLL folder for a while. process_environment splits the system's block into UTF-8
 * pairs, and environment_block sorts such pairs back into a wide block for the child.
 * start_independent_process does not touch the DLL folder itself, so a caller that wants the
 * default search order must keep a DllSearchReset alive around the call.
 */
#include "telmir/core/platform/child_process.hpp"

#include "telmir/core/platform/wide_text_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>

namespace telmir {

namespace {

// CreateProcessW wants the block sorted by name, ignoring case.
bool name_before(const std::wstring &a, const std::wstring &b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
}

std::wstring environment_block(const Environment &environment) {
    std::vector<std::pair<std::wstring, std::wstring>> wide;
    wide.reserve(environment.size());
    for (const auto &[name, value] : environment)
        wide.emplace_back(windows::to_wide(name), windows::to_wide(value));
    // Names that differ only in case compare equal, and the stable sort keeps them in the order
    // given.
    std::stable_sort(wide.begin(), wide.end(),
                     [](const auto &a, const auto &b) { return name_before(a.first, b.first); });
    std::wstring block;
    for (const auto &[name, value] : wide) {
        block += name;
        block += L'=';
        block += value;
        block += L'\0';
    }
    // Each entry ends with a null, and this additional one ends the block.
    block += L'\0';
    return block;
}

} // namespace

Environment process_environment() {
    Environment environment;
    wchar_t *const strings = GetEnvironmentStringsW();
    if (strings == nullptr)
        return environment;
    // Entries lie back to back, and an empty one marks the end.
    for (const wchar_t *entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::string text = windows::to_utf8(entry);
        // Names of the hidden per-drive folders begin with "=" ("=C:=C:\\x").
        const auto equals = text.find('=', 1);
        if (equals == std::string::npos)
            environment.emplace_back(text, std::string());
        else
            environment.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    FreeEnvironmentStringsW(strings);
    return environment;
}

std::uint64_t current_process_id() noexcept {
    return GetCurrentProcessId();
}

bool can_start_windows_command_lines() noexcept {
    return true;
}

ChildProcess start_independent_process(const std::string &command_line,
                                       const std::filesystem::path &working_dir,
                                       const Environment &environment) {
    // CreateProcessW may write into the command line, so it gets a modifiable copy.
    std::wstring command = windows::to_wide(command_line);
    std::wstring block = environment_block(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // With no application name given, the program is taken from the command line. FALSE keeps
    // handles from being inherited, and the Unicode flag is needed because the block holds wide
    // characters.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, block.data(),
                        working_dir.c_str(), &startup, &process))
        throw std::runtime_error(windows::system_message(GetLastError()));
    // Closing the handles does not end the child; keeping them would leak them.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ChildProcess{process.dwProcessId};
}

// The DLL folder is one setting for the whole process, so nested objects must end in reverse order
// to restore it.
DllSearchReset::DllSearchReset() noexcept {
    try {
        const DWORD size = GetDllDirectoryW(0, nullptr);
        // The size counts the terminating null, so 1 means an empty name.
        if (size > 1) {
            _saved.resize(size);
            const DWORD n = GetDllDirectoryW(size, _saved.data());
            // On success n leaves out the null and is below size; a result that did not fit is
            // dropped.
            _saved.resize(n < size ? n : 0);
        }
    } catch (...) {
        _saved.clear();
    }
    _reset = SetDllDirectoryW(nullptr) != 0;
}

DllSearchReset::~DllSearchReset() {
    // If the reset failed, the folder was never changed and nothing is put back. A null argument
    // restores the default order.
    if (_reset)
        SetDllDirectoryW(_saved.empty() ? nullptr : _saved.c_str());
}

} // namespace telmir
