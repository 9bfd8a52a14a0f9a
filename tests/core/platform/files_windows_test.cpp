// Files opened by Windows: names in any script and of any length reach the file named, a file
// that is open elsewhere is still replaced in one step, and failures carry the system's text.
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "telmir/core/platform/wide_text_windows.hpp"
#include "tests/core/platform/windows_test_support.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <io.h>

#include <functional>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;
using test::utf8;

// The file's bytes as the system reads them, through the \\?\ form and past any sharing.
std::string bytes_of(const fs::path &path) {
    const FileBytes read = read_regular_file(path, 1 << 20);
    EXPECT_EQ(read.result, FileRead::Done) << utf8(path);
    return read.bytes;
}

// Written without the code under test, through the \\?\ form.
void put_bytes(const fs::path &path, const std::string &bytes) {
    const HANDLE file = CreateFileW(windows::system_path(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << utf8(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

std::string read_descriptor(const SystemFile &file) {
    char bytes[64] = {};
    const int n = _read(file.fd(), bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

// A folder chain under `root` whose full path is `length` characters long, ending in a file
// name: components of at most 200 characters, below the system's limit of 255.
fs::path long_path(const fs::path &root, std::size_t length) {
    fs::path path = root;
    while (path.native().size() + 1 + 200 < length)
        path /= std::wstring(199, L'd');
    test::make_folders(path);
    return path / std::wstring(length - path.native().size() - 1, L'f');
}

// Beyond MAX_PATH (260) a Windows whose long paths are not enabled for the program reaches a
// file only by the \\?\ form. Wine reaches such files by either form, so under Wine only the
// form of the names handed to the system shows that they would reach the file on Windows.
TEST(WindowsFiles, NamesInAnyScriptAndOfAnyLengthOpenTheFileNamed) {
    const test::TempDir temp("telmir-files");
    std::vector<fs::path> names{temp.path() / u8"設定 データ.json", temp.path() / u8"Тест файл",
                                temp.path() / u8"naïve ☃ 🎵.txt"};
    for (const std::size_t length : {259U, 260U, 300U, 1024U, 4000U})
        names.push_back(long_path(temp.path() / ("long" + std::to_string(length)), length));
    for (const fs::path &path : names) {
        SCOPED_TRACE(path.native().size());
        if (path.native().size() >= MAX_PATH) {
            EXPECT_TRUE(windows::system_path(path).starts_with(LR"(\\?\)"));
        }
        fs::path decoy = path.native().substr(0, path.native().size() - 1);
        put_bytes(decoy, "decoy");
        put_bytes(path, "named");

        SystemFile read = open_for_reading(path);
        EXPECT_EQ(read_descriptor(read), "named");
        EXPECT_EQ(read.identity(), identity_of(path));
        EXPECT_NE(read.identity(), identity_of(decoy));
        read.close();

        write_durably(path, "rewritten");
        append_to_file(path, "+");
        EXPECT_EQ(bytes_of(path), "rewritten+");
        EXPECT_EQ(create_new_file(path), std::nullopt);
        fs::path source = path.native().substr(0, path.native().size() - 1) + L"s";
        write_durably(source, "replaced");
        replace_file(source, path);
        EXPECT_EQ(bytes_of(path), "replaced");
        EXPECT_EQ(bytes_of(decoy), "decoy");
        remove_quietly(path);
        EXPECT_EQ(identity_of(path), std::nullopt);
        EXPECT_EQ(read_regular_file(path, 10).result, FileRead::Missing);
        remove_quietly(decoy);
    }
}

// Windows takes names up to 32767 characters in the \\?\ form.
TEST(WindowsFiles, NamesUpToTheSystemsLimitOpenTheFileNamed) {
    if (test::under_wine())
        GTEST_SKIP() << "Wine hands CreateFileW's names to Linux as Unix paths, which it limits "
                        "to 4096 bytes";
    const test::TempDir temp("telmir-files");
    const fs::path path = long_path(temp.path(), 32000);
    write_durably(path, "named");
    EXPECT_EQ(bytes_of(path), "named");
    remove_quietly(path);
    EXPECT_EQ(identity_of(path), std::nullopt);
}

// The settings, a transcript or a recording may be open in another program (an editor, a
// virus scanner, a player) or in this one while the file is replaced.
TEST(WindowsFiles, AFileOpenElsewhereIsReplacedInOneStep) {
    struct Holder {
        const char *name;
        std::function<SystemFile(const fs::path &)> open;
        bool reads;
    };
    const std::vector<Holder> holders{
        {"open for reading", [](const fs::path &p) { return open_for_reading(p); }, true},
        {"open for writing",
         [](const fs::path &p) {
             SystemFile file = open_for_writing(p);
             file.write("old");
             return file;
         },
         false},
    };
    for (const Holder &holder : holders) {
        SCOPED_TRACE(holder.name);
        const test::TempDir temp("telmir-files");
        const fs::path target = temp.path() / u8"設定.json";
        const fs::path source = temp.path() / u8"設定.tmp";
        put_bytes(target, "old");
        SystemFile held = holder.open(target);
        write_durably(source, "new");
        const std::optional<FileIdentity> moved = identity_of(source);
        replace_file(source, target);
        EXPECT_EQ(identity_of(target), moved) << "a copy instead of a move";
        EXPECT_FALSE(fs::exists(source));
        EXPECT_EQ(bytes_of(target), "new");
        if (holder.reads) {
            EXPECT_EQ(read_descriptor(held), "old") << "the reader lost the file it opened";
        }
        held.close();
    }
}

// A program that opened the file without letting others delete it holds it against any
// replacement: the failure says so, and both files stay as they were.
TEST(WindowsFiles, AFileLockedByAnotherProgramIsReportedAndKept) {
    const test::TempDir temp("telmir-files");
    const fs::path target = temp.path() / "settings.json";
    const fs::path source = temp.path() / "settings.tmp";
    put_bytes(target, "old");
    write_durably(source, "new");
    const HANDLE locked = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    try {
        replace_file(source, target);
        ADD_FAILURE() << "replaced a locked file";
    } catch (const SystemFileError &error) {
        EXPECT_FALSE(error.missing());
        EXPECT_EQ(std::string(error.what()),
                  "Cannot replace " + target.string() + ": " + error.reason());
        EXPECT_EQ(error.reason(), windows::system_message(ERROR_ACCESS_DENIED));
    }
    CloseHandle(locked);
    EXPECT_EQ(bytes_of(target), "old");
    EXPECT_EQ(bytes_of(source), "new");
}

TEST(WindowsFiles, TheSettingsFileIsReplacedDurablyWhileItIsRead) {
    const test::TempDir temp("telmir-files");
    const fs::path config = temp.path() / u8"データ" / "config";
    fs::create_directories(config);
    const fs::path settings = config / "settings.json";
    const fs::path staged = fs::path(settings).replace_extension(".tmp");
    EXPECT_EQ(staged, config / "settings.tmp");
    write_durably(settings, "{\r\n  \"language\": \"ja\"\r\n}");
    SystemFile reader = open_for_reading(settings);
    const std::string text = std::string("{") + std::string(line_separator()) +
                             "  \"language\": \"ru\"" + std::string(line_separator()) + "}";
    write_durably(staged, text);
    replace_file(staged, settings);
    EXPECT_EQ(bytes_of(settings), "{\r\n  \"language\": \"ru\"\r\n}");
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(read_descriptor(reader).substr(0, 1), "{");
}

TEST(WindowsFiles, FailuresCarryTheSystemsTextAndTheFilesName) {
    const test::TempDir temp("telmir-files");
    const fs::path missing = temp.path() / "none" / "file";
    try {
        open_for_reading(missing);
        FAIL() << "opened " << utf8(missing);
    } catch (const SystemFileError &error) {
        EXPECT_TRUE(error.missing());
        EXPECT_EQ(error.reason(), windows::system_message(ERROR_PATH_NOT_FOUND));
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open " + missing.string() + ": " + error.reason());
    }
    for (const auto &[name, call] : std::vector<std::pair<const char *, std::function<void()>>>{
             {"write", [&] { write_durably(missing, "x"); }},
             {"append", [&] { append_to_file(missing, "x"); }},
             {"create", [&] { create_new_file(missing); }},
             {"replace", [&] { replace_file(temp.path() / "absent", temp.path() / "target"); }},
         }) {
        SCOPED_TRACE(name);
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const SystemFileError &error) {
            EXPECT_TRUE(error.missing());
            EXPECT_FALSE(error.reason().empty());
        }
    }
}

TEST(WindowsFiles, IdentityFollowsTheFileNotTheName) {
    const test::TempDir temp("telmir-files");
    const fs::path file = temp.path() / u8"ファイル";
    put_bytes(file, "x");
    fs::create_hard_link(file, temp.path() / "hard");
    fs::copy_file(file, temp.path() / "copy");
    EXPECT_EQ(identity_of(file), identity_of(temp.path() / "hard"));
    EXPECT_EQ(identity_of(file),
              identity_of(temp.path() / "." / ".." / temp.path().filename() / u8"ファイル"));
    EXPECT_NE(identity_of(file), identity_of(temp.path() / "copy"));
    EXPECT_EQ(identity_of(temp.path() / "absent"), std::nullopt);
    // Names differ only in letter case lead to the same file.
    put_bytes(temp.path() / "Settings.JSON", "y");
    EXPECT_EQ(identity_of(temp.path() / "Settings.JSON"),
              identity_of(temp.path() / "settings.json"));
    EXPECT_FALSE(open_for_reading(file).is_folder());
    EXPECT_TRUE(open_for_reading(temp.path()).is_folder());
}

TEST(WindowsFiles, IdentityFollowsLinks) {
    if (test::under_wine())
        GTEST_SKIP() << "Wine's CreateSymbolicLinkW is a stub that makes no link";
    const test::TempDir temp("telmir-files");
    const fs::path file = temp.path() / "file";
    put_bytes(file, "x");
    std::error_code error;
    fs::create_symlink(file, temp.path() / "soft", error);
    if (error)
        GTEST_SKIP() << "CreateSymbolicLinkW needs a privilege or developer mode: "
                     << error.message();
    EXPECT_EQ(identity_of(file), identity_of(temp.path() / "soft"));
}

TEST(WindowsFiles, NewFilesNeverReplaceExistingOnesAndAppendsAddUp) {
    const test::TempDir temp("telmir-files");
    const fs::path file = temp.path() / u8"録音.wav";
    std::optional<SystemFile> created = create_new_file(file);
    ASSERT_TRUE(created);
    created->write("first");
    created->sync_and_close();
    EXPECT_FALSE(created->is_open());
    EXPECT_EQ(create_new_file(file), std::nullopt);
    EXPECT_EQ(bytes_of(file), "first");
    // A device's name opens the device, whatever the disposition: nothing is created.
    for (const char *device : {"NUL", R"(\\.\NUL)"})
        EXPECT_THROW(create_new_file(device), NotRegularFile) << device;

    const fs::path log = temp.path() / u8"20260412_ALL.txt";
    SystemFile reader = open_for_writing(log);
    append_to_file(log, "a");
    append_to_file(log, "b");
    reader.close();
    EXPECT_EQ(bytes_of(log), "ab");
    EXPECT_EQ(line_separator(), "\r\n");
}

// What a reader of recordings opens: regular files alone, refused before anything is read.
TEST(WindowsFiles, OnlyRegularFilesOpenAsRegularFiles) {
    const test::TempDir temp("telmir-files");
    const fs::path file = long_path(temp.path() / u8"録音", 300);
    put_bytes(file, "RIFF");
    SystemFile opened = open_regular_file(file);
    EXPECT_EQ(read_descriptor(opened), "RIFF");
    opened.close();

    const wchar_t *pipe = LR"(\\.\pipe\telmir-files-test)";
    const HANDLE server =
        CreateNamedPipeW(pipe, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::vector<std::pair<fs::path, bool>> refused{
        {temp.path(), true}, {"NUL", false}, {R"(\\.\NUL)", false}, {pipe, false}};
    for (const auto &[path, folder] : refused) {
        SCOPED_TRACE(utf8(path));
        try {
            open_regular_file(path);
            ADD_FAILURE() << "opened";
        } catch (const NotRegularFile &error) {
            EXPECT_EQ(error.is_folder(), folder);
            EXPECT_FALSE(error.missing());
        }
    }
    CloseHandle(server);
    try {
        open_regular_file(temp.path() / "absent.wav");
        ADD_FAILURE() << "opened a file that is not there";
    } catch (const NotRegularFile &) {
        ADD_FAILURE() << "a missing file taken for one that is not regular";
    } catch (const SystemFileError &error) {
        EXPECT_TRUE(error.missing());
        EXPECT_EQ(error.reason(), windows::system_message(ERROR_FILE_NOT_FOUND));
    }
}

TEST(WindowsFiles, APositionedReadLeavesTheFilesPositionAlone) {
    const test::TempDir temp("telmir-files");
    const fs::path file = temp.path() / u8"録音.wav";
    put_bytes(file, "0123456789");
    SystemFile opened = open_regular_file(file);
    char first[2] = {};
    ASSERT_EQ(_read(opened.fd(), first, 2), 2);
    char bytes[8] = {};
    EXPECT_EQ(opened.read_at(6, bytes, sizeof bytes), 4U);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(opened.read_at(1, bytes, 3), 3U);
    EXPECT_EQ(std::string(bytes, 3), "123");
    EXPECT_EQ(opened.read_at(20, bytes, 3), 0U);
    EXPECT_EQ(read_descriptor(opened), "23456789");
}

// For a library that closes the descriptor it is given: the copy reads on from the same
// position, and the original stays open after the copy is closed.
TEST(WindowsFiles, ADuplicateSharesThePositionAndClosesOnItsOwn) {
    const test::TempDir temp("telmir-files");
    const fs::path file = temp.path() / u8"録音.wav";
    put_bytes(file, "0123456789");
    SystemFile opened = open_regular_file(file);
    {
        const SystemFile copy = opened.duplicate();
        EXPECT_NE(copy.fd(), opened.fd());
        char bytes[3] = {};
        ASSERT_EQ(_read(copy.fd(), bytes, 3), 3);
        EXPECT_EQ(std::string(bytes, 3), "012");
    }
    EXPECT_EQ(read_descriptor(opened), "3456789");
}

// The name gets a file of its own: what had it before, held open by a reader or not, is
// removed and never written through.
TEST(WindowsFiles, ANewFileIsWrittenInPlaceOfWhatHadTheName) {
    const test::TempDir temp("telmir-files");
    for (const fs::path &path :
         {temp.path() / u8"報告.json", long_path(temp.path() / "long", 300)}) {
        SCOPED_TRACE(path.native().size());
        write_new_durably(path, "first");
        EXPECT_EQ(bytes_of(path), "first");
        const fs::path other = temp.path() / "other name";
        fs::create_hard_link(fs::path(windows::system_path(path)), other);
        SystemFile reader = open_for_reading(path);
        write_new_durably(path, "second\r\n");
        EXPECT_EQ(bytes_of(path), "second\r\n");
        EXPECT_EQ(bytes_of(other), "first") << "written through the old file";
        EXPECT_EQ(read_descriptor(reader), "first");
        reader.close();
        remove_quietly(other);
    }
    const fs::path folder = temp.path() / u8"フォルダー";
    fs::create_directory(folder);
    EXPECT_THROW(write_new_durably(folder, "x"), SystemFileError);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_THROW(write_new_durably(temp.path() / "none" / "file", "x"), SystemFileError);
}

// Bytes are appended as given, line separators included, and only to a file of its own.
TEST(WindowsFiles, AppendsGoOnlyToAFileOfItsOwn) {
    const test::TempDir temp("telmir-files");
    const fs::path file = long_path(temp.path() / u8"記録", 300);
    EXPECT_TRUE(append_to_own_file(file, "a\r\n"));
    EXPECT_TRUE(append_to_own_file(file, "b\nc"));
    EXPECT_EQ(bytes_of(file), "a\r\nb\nc");

    const fs::path linked = temp.path() / u8"二つ目の名前.txt";
    put_bytes(linked, "kept");
    fs::create_hard_link(linked, temp.path() / "second name");
    EXPECT_FALSE(append_to_own_file(linked, "x"));
    EXPECT_FALSE(append_to_own_file(temp.path() / "second name", "x"));
    EXPECT_EQ(bytes_of(linked), "kept");
    EXPECT_FALSE(append_to_own_file(temp.path(), "x"));
    EXPECT_THROW(append_to_own_file(temp.path() / "none" / "file", "x"), SystemFileError);
}

} // namespace
} // namespace telmir
