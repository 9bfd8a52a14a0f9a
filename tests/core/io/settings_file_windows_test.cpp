// The settings file on Windows: written with CR LF, replaced in one step while it is read, in
// a data folder of any script; and the system's texts when a save fails or the file is locked.
#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/wide_text_windows.hpp"
#include "tests/core/io/settings_file_cases.hpp"
#include "tests/core/platform/windows_test_support.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <io.h>

#include <filesystem>
#include <string>

namespace telmir {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

std::string read_descriptor(const SystemFile &file) {
    char bytes[64] = {};
    const int n = _read(file.fd(), bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

// Opened as another program would, sharing what `share` allows.
HANDLE open_elsewhere(const fs::path &path, DWORD share) {
    return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WindowsSettingsFile, WrittenWithCrLfAndReplacedInOneStepWhileItIsRead) {
    const test::SettingsRoot temp;
    const fs::path root = temp.path() / u8"受信 データ" / u8"Приём";
    const fs::path file = root / "config" / "settings.json";
    save_settings(Settings{{"language", "ru"}, {"note", "受信メモ"}}, root);
    const std::string first = "{\r\n  \"language\": \"ru\",\r\n  \"note\": \"受信メモ\"\r\n}";
    EXPECT_EQ(read_bytes(file), first);

    // This program's own reader, and one of another program that lets the file be replaced.
    SystemFile reader = open_for_reading(file);
    const HANDLE other =
        open_elsewhere(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    save_settings(Settings{{"language", "en"}}, root);
    EXPECT_EQ(read_bytes(file), "{\r\n  \"language\": \"en\"\r\n}");
    EXPECT_FALSE(fs::exists(root / "config" / "settings.tmp"));
    EXPECT_EQ(load_settings(root), (Settings{{"language", "en"}}));
    EXPECT_EQ(read_descriptor(reader), first) << "the reader lost the file it opened";
    CloseHandle(other);
}

// Also a file written by hand with '\n' alone reads as well.
TEST(WindowsSettingsFile, EitherLineSeparatorReads) {
    const test::SettingsRoot temp;
    folders(temp.path());
    for (const char *text : {"{\r\n  \"language\": \"ru\"\r\n}", "{\n  \"language\": \"ru\"\n}"}) {
        test::write_new_bytes(temp.path() / "config" / "settings.json", text);
        EXPECT_EQ(load_settings(temp.path()), (Settings{{"language", "ru"}})) << text;
    }
}

TEST(WindowsSettingsFile, FailedSaveRaisesTheSystemsTextAndKeepsThePreviousFile) {
    const std::string denied = windows::system_message(ERROR_ACCESS_DENIED);
    {
        SCOPED_TRACE("temporary file cannot be created");
        const test::SettingsRoot temp;
        save_settings(Settings{{"language", "ru"}}, temp.path());
        fs::create_directory(temp.path() / "config" / "settings.tmp");
        test::expect_save_fails_keeping(temp.path(), denied);
    }
    {
        SCOPED_TRACE("held by a program that does not share deletion");
        const test::SettingsRoot temp;
        save_settings(Settings{{"language", "ru"}}, temp.path());
        const HANDLE held = open_elsewhere(temp.path() / "config" / "settings.json",
                                           FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        test::expect_save_fails_keeping(temp.path(), denied);
        CloseHandle(held);
    }
}

TEST(WindowsSettingsFile, AReadOnlyFileIsNotReplaced) {
    if (test::under_wine())
        GTEST_SKIP() << "Wine's MoveFileExW replaces a read-only file, which Windows refuses "
                        "with ERROR_ACCESS_DENIED";
    const test::SettingsRoot temp;
    save_settings(Settings{{"language", "ru"}}, temp.path());
    const fs::path file = temp.path() / "config" / "settings.json";
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    test::expect_save_fails_keeping(temp.path(), windows::system_message(ERROR_ACCESS_DENIED));
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file that another program holds without sharing cannot be read: it loads as damaged, and
// since it cannot be moved aside either, it stays as it was.
TEST(WindowsSettingsFile, AFileLockedByAnotherProgramIsDamagedAndLeftAsItWas) {
    const test::SettingsRoot temp;
    save_settings(Settings{{"language", "ru"}}, temp.path());
    const fs::path file = temp.path() / "config" / "settings.json";
    const std::string before = read_bytes(file);
    const HANDLE locked = open_elsewhere(file, 0);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    const LoadedSettings loaded = read_settings_file(temp.path());
    EXPECT_TRUE(loaded.damaged);
    EXPECT_TRUE(loaded.settings.empty());
    EXPECT_THROW(keep_damaged_settings(temp.path()), std::runtime_error);
    CloseHandle(locked);
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_FALSE(fs::exists(temp.path() / "config" / "settings.json.damaged"));
}

} // namespace
} // namespace telmir
