// What the tests of the Windows side share: the system they run on, the programs beside them,
// and files and processes waited for by the system's own means.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace telmir::test {

// Whether the program runs under Wine rather than Windows (ntdll exports wine_get_version).
bool under_wine();

// A file beside the test program: the child program and the icon the build puts there.
std::filesystem::path beside_tests(std::string_view name);

// Waits for the process `id` to end; false when it still runs after a minute. A process that
// has ended already, or never existed, counts as ended.
bool wait_for_process(std::uint64_t id);

// Makes the folder and its missing parents through the \\?\ form, so that a chain longer than
// MAX_PATH can be made on any Windows.
void make_folders(const std::filesystem::path &folder);

// The lines of a report the child program wrote: "arg=", "cwd=", "exe=", "dll=" (its DLL
// search folder, empty for none) and "env=" each followed by one value, in UTF-8.
struct ChildReport {
    std::vector<std::string> args;
    std::string cwd;
    std::string exe;
    std::string dll_directory;
    std::vector<std::string> environment;
};
ChildReport read_child_report(const std::filesystem::path &file);

std::string utf8(const std::filesystem::path &path);

} // namespace telmir::test
