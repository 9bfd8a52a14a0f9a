/*
 * Gives Windows tests their file and process helpers. Folders are made through the system calls
 * with converted paths, and failures there or in reading a report are thrown as runtime errors,
 * while waiting for a process answers with a bool. Paths and text cross between UTF-8 and the
 * native form here.
 */
#include "tests/core/platform/windows_test_support.hpp"

#include "telmir/core/platform/paths.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "telmir/core/platform/wide_text_windows.hpp"

#include <windows.h>

#include <stdexcept>

namespace telmir::test {

namespace fs = std::filesystem;

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

fs::path beside_tests(std::string_view name) {
    // The char8_t string makes the path read the bytes as UTF-8; plain char would go through the
    // ANSI code page.
    return executable_path().parent_path() / fs::path(std::u8string(name.begin(), name.end()));
}

bool wait_for_process(std::uint64_t id) {
    constexpr DWORD LIMIT_MS = 60'000;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr)
        return true;
    const bool ended = WaitForSingleObject(process, LIMIT_MS) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

void make_folders(const fs::path &folder) {
    if (folder.has_parent_path() && folder.parent_path() != folder &&
        GetFileAttributesW(windows::system_path(folder.parent_path()).c_str()) ==
            INVALID_FILE_ATTRIBUTES)
        make_folders(folder.parent_path());
    if (!CreateDirectoryW(windows::system_path(folder).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("Cannot make " + utf8(folder) + ": " +
                                 windows::system_message(GetLastError()));
}

ChildReport read_child_report(const fs::path &file) {
    const FileBytes read = read_regular_file(file, 1 << 20);
    if (read.result != FileRead::Done)
        throw std::runtime_error("No report at " + utf8(file));
    ChildReport report;
    std::size_t start = 0;
    while (start < read.bytes.size()) {
        std::size_t end = read.bytes.find('\n', start);
        if (end == std::string::npos)
            end = read.bytes.size();
        const std::string line = read.bytes.substr(start, end - start);
        // A last line without a newline ends at the text's size, so start passes it and the loop
        // stops.
        start = end + 1;
        const std::string key = line.substr(0, line.find('='));
        // Only the first '=' splits, so "env=A=b" gives "A=b". A line without one makes substr
        // throw std::out_of_range.
        const std::string value = line.substr(key.size() + 1);
        if (key == "arg")
            report.args.push_back(value);
        else if (key == "cwd")
            report.cwd = value;
        else if (key == "exe")
            report.exe = value;
        else if (key == "dll")
            report.dll_directory = value;
        else if (key == "env")
            report.environment.push_back(value);
    }
    return report;
}

std::string utf8(const fs::path &path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

} // namespace telmir::test
