// The update script's command line and environment: pure rules, the same on every system.
#include "telmir/core/update/update_launch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace telmir {
namespace {

TEST(CommandLine, PowerShellRunsTheStagedScript) {
    const std::string staging = R"(C:\Program Files\TELMIR "beta"\update-1f2e\)";
    // The program path has no space and stays bare, while the script and manifest paths have
    // spaces and are quoted, with their inner quotes escaped as \".
    EXPECT_EQ(
        update_command_line(R"(C:\Windows)", staging + "apply_update.ps1", staging + "update.json"),
        R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe -NoProfile )"
        R"(-ExecutionPolicy Bypass -File )"
        R"("C:\Program Files\TELMIR \"beta\"\update-1f2e\apply_update.ps1" -Manifest )"
        R"("C:\Program Files\TELMIR \"beta\"\update-1f2e\update.json")");
    // An empty system root falls back to C:\Windows.
    EXPECT_THAT(
        update_command_line("", "s.ps1", "u.json"),
        ::testing::StartsWith(R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe )"));
    // Forward slashes become backslashes, the trailing one is not doubled, and the space brings
    // quotes.
    EXPECT_THAT(update_command_line("D:/My Windows/", "s.ps1", "u.json"),
                ::testing::StartsWith(
                    R"("D:\My Windows\System32\WindowsPowerShell\v1.0\powershell.exe" )"));
}

TEST(Environment, ChildSetsItselfUpAfresh) {
    const Environment given{
        {"PATH", "/usr/bin"},
        {"_TELMIR_BUNDLE_DIR", "/tmp/unpacked"},
        {"_telmir_bundle_state", "x"},
        {"TELMIR_BUNDLE_RESET_ENVIRONMENT", "0"},
        {"LD_LIBRARY_PATH", "/tmp/unpacked/lib"},
        {"LD_LIBRARY_PATH_ORIG", "/opt/lib"},
        {"LIBPATH", "/tmp/unpacked"},
        {"HOME", "/home/u"},
    };
    // Order counts: kept entries stay in place and newly set ones follow. Bundle names go in
    // either letter case, the old "0" gives way to "1", and LD_LIBRARY_PATH takes its saved value.
    const Environment expected{
        {"PATH", "/usr/bin"},
        {"LD_LIBRARY_PATH_ORIG", "/opt/lib"},
        {"LIBPATH", "/tmp/unpacked"}, // no saved value to give back
        {"HOME", "/home/u"},
        {"TELMIR_BUNDLE_RESET_ENVIRONMENT", "1"},
        {"LD_LIBRARY_PATH", "/opt/lib"},
    };
    EXPECT_EQ(independent_environment(given), expected);
    const Environment own = independent_environment();
    // One more entry is the reset variable, which holds as long as the test's own environment has
    // none of the bundle variables.
    EXPECT_EQ(own.size(), process_environment().size() + 1);
}

} // namespace
} // namespace telmir
