// Starting a program that outlives this one, as the update script is started: its command line
// read back through CommandLineToArgvW, its folder and exactly its environment; and the DLL
// search folder set aside for the start and given back.
#include "telmir/core/platform/child_process.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/core/platform/quoted_arguments.hpp"
#include "telmir/core/platform/wide_text_windows.hpp"
#include "tests/core/platform/quoted_argument_cases.hpp"
#include "tests/core/platform/windows_test_support.hpp"
#include "tests/support/test_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;
using test::utf8;

// The joining spaces are added outside the quoting, so a space within an argument is left to
// windows_argument to protect.
std::string quoted(const std::vector<std::string> &arguments) {
    std::string line;
    for (const std::string &argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += windows_argument(argument);
    }
    return line;
}

// Arguments that the quoting must carry through: the quoting table's own, and names in other
// scripts, with the characters the rules treat specially.
std::vector<std::string> round_trip_arguments() {
    std::vector<std::string> arguments;
    // Only the plain side of the table is taken: these tests check what comes back, not how the
    // quoted form is spelled.
    for (const auto &[argument, text] : test::QUOTED_ARGUMENTS)
        arguments.push_back(argument);
    // Backslashes matter only in front of a quote, where 2n + 1 of them read as n and a literal
    // quote. The argument with three backslashes before its quote therefore needs seven on the
    // command line, while those in the server path stay single or double as they are.
    for (const char *argument :
         {"C:\\データ\\更新 フォルダー\\update.json", "Тест \"в кавычках\"", "\\\\server\\share\\",
          "trailing\\\\", "\\\"", "a\\\\\\\"b c", "tab\tand space "})
        arguments.emplace_back(argument);
    return arguments;
}

// Names are compared exactly, case included, although Windows itself ignores case in them.
std::optional<std::string> variable(const Environment &environment, const std::string &name) {
    for (const auto &[key, value] : environment)
        if (key == name)
            return value;
    return std::nullopt;
}

// A child started with an environment of its own inherits nothing, and parts of Windows rely on
// SystemRoot, so the tests pass it along explicitly.
std::string system_root() {
    return variable(process_environment(), "SystemRoot").value_or("C:\\windows");
}

TEST(WindowsCommandLine, EveryArgumentComesBackFromCommandLineToArgvW) {
    const std::vector<std::string> arguments = round_trip_arguments();
    // A program name goes first because CommandLineToArgvW reads the first item by different
    // rules; the loop below skips it by starting at 1.
    const std::wstring line = windows::to_wide("program.exe " + quoted(arguments));
    int count = 0;
    LPWSTR *split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::string> read;
    for (int i = 1; i < count; ++i)
        read.push_back(windows::to_utf8(split[i]));
    // The array and its strings are one allocation, released by one call, so the texts are copied
    // out beforehand.
    LocalFree(split);
    EXPECT_EQ(read, arguments);
}

// The relaunch command is the executable alone, which CommandLineToArgvW reads as the program
// by rules of its own: quotes enclose, backslashes are taken as they are.
TEST(WindowsCommandLine, TheRelaunchCommandGivesBackTheExecutable) {
    for (const char *executable :
         {R"(C:\TELMIR\TELMIR.exe)", R"(C:\Program Files\TELMIR\TELMIR.exe)",
          "C:\\ユーザー\\テスト ü\\TELMIR\\TELMIR.exe", R"(\\server\share\TELMIR.exe)",
          "C:\\a\tb\\TELMIR.exe"}) {
        int count = 0;
        LPWSTR *split =
            CommandLineToArgvW(windows::to_wide(windows_argument(executable)).c_str(), &count);
        ASSERT_NE(split, nullptr);
        // A count of 1 shows that the space or tab in a path did not split it. A failure here does
        // not leave the test, so the array is still freed below.
        EXPECT_EQ(count, 1) << executable;
        if (count >= 1) {
            EXPECT_EQ(windows::to_utf8(split[0]), executable);
        }
        LocalFree(split);
    }
}

TEST(IndependentProcess, StartsInItsFolderWithItsArgumentsAndExactlyItsEnvironment) {
    const test::TempDir temp("telmir-child");
    const fs::path folder = temp.path() / u8"作業 フォルダー";
    fs::create_directory(folder);
    const fs::path report = temp.path() / u8"報告.txt";
    const std::vector<std::string> arguments = round_trip_arguments();
    // The names are deliberately out of alphabetical order and differ in case; the comparison at
    // the end ignores order, so the block may be sorted on the way.
    const Environment environment{
        {"SystemRoot", system_root()},
        {"zeta", "last by name"},
        {"Alpha", "first by name"},
        {"TELMIR_CHILD_VALUE", "値 \"quoted\" ü"},
    };
    // The child's own mode and report path come first; the report is expected to list only the
    // arguments after them.
    std::vector<std::string> command{utf8(test::beside_tests("telmir_windows_child.exe")), "report",
                                     utf8(report)};
    command.insert(command.end(), arguments.begin(), arguments.end());

    const ChildProcess child = start_independent_process(quoted(command), folder, environment);
    EXPECT_NE(child.id, current_process_id());
    // The report is read only once the child has ended, as before that it could be absent or half
    // written.
    ASSERT_TRUE(test::wait_for_process(child.id));

    const test::ChildReport seen = test::read_child_report(report);
    EXPECT_EQ(seen.args, arguments);
    // The reported folder is UTF-8. Going through u8string says so, where a plain std::string
    // would be read in the system's code page.
    EXPECT_EQ(fs::path(std::u8string(seen.cwd.begin(), seen.cwd.end())), folder);
    std::vector<std::string> expected;
    for (const auto &[name, value] : environment)
        expected.push_back(name + "=" + value);
    std::vector<std::string> given = seen.environment;
    if (test::under_wine()) {
        // Wine adds SystemDrive and the variables that locate its own files (WINECONFIGDIR,
        // WINEDATADIR, WINELOADER...) to every process's environment; Windows hands over the
        // block as given.
        std::erase_if(given, [](const std::string &entry) {
            return entry.starts_with("WINE") || entry.starts_with("SystemDrive=");
        });
    }
    // Matches the full set, so a variable leaking in from this process fails the test just as a
    // missing one does.
    EXPECT_THAT(given, ::testing::UnorderedElementsAreArray(expected));
}

// Three processes take part: this test starts a parent, the parent starts the survivor and leaves
// its id in a file, and the test waits for each in turn.
TEST(IndependentProcess, TheChildOutlivesTheProgramThatStartedIt) {
    const test::TempDir temp("telmir-child");
    const fs::path report = temp.path() / "survivor.txt";
    const std::string parent_line =
        quoted({utf8(test::beside_tests("telmir_windows_child.exe")), "outlive", utf8(report)});

    const ChildProcess parent =
        start_independent_process(parent_line, temp.path(), process_environment());
    ASSERT_TRUE(test::wait_for_process(parent.id));
    fs::path id_file = report;
    // Appends to the file name itself, giving survivor.txt.id; the / operator would have made it
    // an entry below the report.
    id_file += ".id";
    const std::string survivor = test::read_bytes(id_file);
    // Also guards the conversion below, since std::stoull throws on an empty text.
    ASSERT_FALSE(survivor.empty()) << "the parent started no child";
    ASSERT_TRUE(test::wait_for_process(std::stoull(survivor)));

    // The survivor writes only after it saw its parent end.
    const test::ChildReport seen = test::read_child_report(report);
    // The parent's id in the text ties the report to this very parent.
    EXPECT_THAT(seen.args, ::testing::ElementsAre("survived " + std::to_string(parent.id)));
}

TEST(IndependentProcess, AProgramThatCannotStartFailsWithTheSystemsText) {
    const test::TempDir temp("telmir-child");
    try {
        // The working folder exists, so only the missing executable can be the cause; the message
        // must be the system's text with nothing added.
        start_independent_process(windows_argument(utf8(temp.path() / "absent.exe")), temp.path(),
                                  process_environment());
        FAIL() << "started a program that is not there";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(std::string(error.what()), windows::system_message(ERROR_FILE_NOT_FOUND));
    }
}

TEST(IndependentProcess, TheEnvironmentIsReadInUtf8) {
    // Set through the wide Windows call, which bypasses the C runtime's own copy of the
    // environment, so the value is found only if the process's live block is read.
    ASSERT_TRUE(SetEnvironmentVariableW(L"TELMIR_ENVIRONMENT_TEST", L"値 Тест"));
    const std::optional<std::string> value =
        variable(process_environment(), "TELMIR_ENVIRONMENT_TEST");
    SetEnvironmentVariableW(L"TELMIR_ENVIRONMENT_TEST", nullptr);
    EXPECT_EQ(value, "値 Тест");
}

// The DLL search folder set, or none; GetDllDirectoryW gives an empty text for none.
std::optional<std::wstring> dll_directory() {
    const DWORD size = GetDllDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    // The first call returns the size with the terminating null, the second the length without it:
    // for C:\dll that is 7 and then 6. The second call fills the buffer before resize trims it.
    folder.resize(size == 0 ? 0 : GetDllDirectoryW(size, folder.data()));
    if (folder.empty())
        return std::nullopt;
    return folder;
}

TEST(DllSearchReset, TheDefaultOrderWhileItLivesAndTheFolderBackAfterwards) {
    const test::TempDir temp("telmir-dll");
    const fs::path folder = temp.path() / u8"リソース";
    fs::create_directory(folder);
    // Starts once from no folder and once from a set one, since both states have to be given back.
    for (const std::optional<std::wstring> &set :
         {std::optional<std::wstring>(), std::optional<std::wstring>(folder.native())}) {
        SCOPED_TRACE(set ? utf8(*set) : "no folder set");
        ASSERT_TRUE(SetDllDirectoryW(set ? set->c_str() : nullptr));
        {
            // Needs a name to last until the closing brace; an unnamed temporary would give the
            // folder back before the check.
            const DllSearchReset reset;
            EXPECT_EQ(dll_directory(), std::nullopt);
        }
        EXPECT_EQ(dll_directory(), set);
    }
    // The setting belongs to the whole process, so it is cleared for the tests that run after this
    // one.
    SetDllDirectoryW(nullptr);
}

} // namespace
} // namespace telmir
