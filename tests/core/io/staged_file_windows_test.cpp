// Staged files on Windows: the targets refused with the system's texts, and a target that a
// reader holds open replaced on commit.
#include "telmir/core/io/staged_file.hpp"
#include "telmir/core/platform/wide_text_windows.hpp"
#include "tests/core/io/staged_file_cases.hpp"
#include "tests/core/platform/windows_test_support.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <io.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace telmir {
namespace {

namespace fs = std::filesystem;

TEST(WindowsStagedFile, RefusesDevicesAndMissingFolders) {
    test::expect_staged_refusals({
        {[](const fs::path &) { return fs::path("NUL"); }, "not a regular file"},
        {[](const fs::path &) { return fs::path(R"(\\.\NUL)"); }, "not a regular file"},
        {[](const fs::path &folder) { return folder / "none" / "m.wav"; },
         windows::system_message(ERROR_PATH_NOT_FOUND)},
    });
}

// Refused by the system only for its name: found here, not at the commit.
TEST(WindowsStagedFile, RefusesANameTheSystemRefuses) {
    if (test::under_wine())
        GTEST_SKIP() << "Wine's CreateFileW fails a name component over 255 characters with "
                        "ERROR_FILE_NOT_FOUND, where Windows gives ERROR_INVALID_NAME";
    test::expect_staged_refusals({
        {[](const fs::path &folder) { return folder / (std::string(300, 'm') + ".wav"); },
         windows::system_message(ERROR_INVALID_NAME)},
    });
}

TEST(WindowsStagedFile, ATargetOpenForReadingIsReplacedOnCommit) {
    const test::TempDir temp("telmir-staged");
    const fs::path target = temp.path() / u8"解析 結果.txt";
    std::ofstream(target, std::ios::binary) << "older";
    SystemFile reader = open_for_reading(target);
    StagedFile staged(target);
    SystemFile file = staged.take_file();
    file.write("newer\r\n");
    file.sync_and_close();
    staged.commit();
    EXPECT_EQ(test::read_bytes(target), "newer\r\n");
    char bytes[8] = {};
    EXPECT_EQ(_read(reader.fd(), bytes, sizeof bytes), 5);
    EXPECT_EQ(std::string(bytes, 5), "older");
}

} // namespace
} // namespace telmir
