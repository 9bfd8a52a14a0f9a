// Reading a small file whole on Windows: the cases every system shares, and the devices, pipes,
// locked files and long names of Windows.
#include "telmir/core/platform/regular_file.hpp"
#include "telmir/core/platform/wide_text_windows.hpp"
#include "tests/core/platform/regular_file_cases.hpp"
#include "tests/core/platform/windows_test_support.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

TEST(WindowsRegularFile, ReadsOnlyRegularFilesUpToTheLimit) {
    for (const test::RegularFileCase &c : test::shared_regular_file_cases()) {
        SCOPED_TRACE(c.name);
        // The folder is new for each case, so what one case lays out cannot be met by the next.
        const test::TempDir temp("telmir-regular-file");
        const fs::path file = temp.path() / c.file;
        c.make(file);
        const FileBytes read = read_regular_file(file, 10);
        EXPECT_EQ(read.result, c.result);
        EXPECT_EQ(read.bytes, c.bytes);
    }
}

TEST(WindowsRegularFile, DevicesAndPipesAreNeverRead) {
    EXPECT_EQ(read_regular_file("NUL", 10).result, FileRead::NotRegular);
    // The same device again, this time by its path in the device namespace.
    EXPECT_EQ(read_regular_file(R"(\\.\NUL)", 10).result, FileRead::NotRegular);
    // A pipe whose server writes nothing: reading it would wait for ever.
    const wchar_t *name = LR"(\\.\pipe\telmir-regular-file-test)";
    // The pipe is outbound, so a client could open it for reading. The server handle stays open
    // until after the check, because the pipe's name vanishes with its last handle.
    const HANDLE server =
        CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_regular_file(name, 10).result, FileRead::NotRegular);
    CloseHandle(server);
}

TEST(WindowsRegularFile, AFileLockedByAnotherProgramFailsAndALongNameIsRead) {
    const test::TempDir temp("telmir-regular-file");
    const fs::path file = temp.path() / u8"設定.json";
    test::write_file(file, "{}");
    // Share mode 0 refuses every other open of the file until this handle is closed.
    const HANDLE locked = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_regular_file(file, 10).result, FileRead::Failed);
    CloseHandle(locked);
    // The same file can be read once the handle is gone, which shows that the lock caused the
    // failure above.
    EXPECT_EQ(read_regular_file(file, 10).result, FileRead::Done);

    fs::path deep = temp.path();
    // Adds folders of 100 characters until the path passes the classic limit of 260. A start of 60
    // characters grows to 161, 262, 363 and 464, while each single name stays below the 255 a file
    // system allows.
    while (deep.native().size() < 400)
        deep /= std::wstring(100, L'д');
    test::make_folders(deep);
    const fs::path long_file = deep / u8"設定.json";
    // The file is made through system_path, but read_regular_file gets the plain path and has to
    // cope with its length itself.
    const HANDLE made = CreateFileW(windows::system_path(long_file).c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(made, "{}", 2, &written, nullptr);
    // This handle shares nothing either, so it must be closed before the file is read.
    CloseHandle(made);
    const FileBytes read = read_regular_file(long_file, 10);
    EXPECT_EQ(read.result, FileRead::Done);
    EXPECT_EQ(read.bytes, "{}");
}

} // namespace
} // namespace telmir
