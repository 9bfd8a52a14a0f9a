/*
 * Runs the update code against ZIPs built on the spot, from judging an archive's member names to
 * writing the staging folder, its manifest and its digests, and removing an old backup. Most tests
 * share a fixture that makes a fresh folder holding app/TELMIR.exe, the program to be updated.
 * They write a ZIP beside app, pass both to prepare_update, and then look at the manifest path it
 * returned or at the exception. After a refusal they list app again, where TELMIR.exe must stand
 * alone. Some archives are patched after make_zip, which works because its members are stored
 * uncompressed.
 */
#include "telmir/core/update/updater.hpp"

#include "telmir/core/update/update_staging.hpp"
#include "tests/support/test_files.hpp"

#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "telmir/core/update/sha256.hpp"
#include "tests/core/update/zip_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;
using test::make_zip;
using test::ZipEntry;

// Given explicitly so that the manifest's whole text can be predicted; a call without it records
// the id of the test process.
constexpr std::uint64_t PID = 4242;

// Each test gets its own instance and so its own folder. ZIPs go into dir and not into app, so
// that a listing of app shows only what the update code put there.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of the test's own: other runs of the suite may share the temporary folder.
        _temp.emplace("telmir-update-test");
        dir = _temp->path();
        fs::create_directories(dir / "app");
        exe = dir / "app" / "TELMIR.exe";
        // StagesTheNewExecutableScriptAndManifest reads this text back to show that staging leaves
        // the current program's bytes alone.
        write_durably(exe, "MZ old program");
    }
    void TearDown() override { _temp.reset(); }

    // Everything in the executable's folder.
    std::vector<std::string> app_folder() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir / "app"))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted before a test
        // compares them with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string read(const fs::path &path) {
        // Reads at most 64 MiB (64 << 20). The check below is an EXPECT because an ASSERT can only
        // stand in a function returning void; after a failure the test goes on with whatever bytes
        // came back.
        const FileBytes file = read_regular_file(path, 64 << 20);
        EXPECT_EQ(file.result, FileRead::Done) << path;
        return file.bytes;
    }

    fs::path dir;
    fs::path exe;

private:
    std::optional<test::TempDir> _temp;
};

// What validation gives for one archive: the chosen member's name or the refusal's text.
std::string validation_of(const fs::path &zip) {
    // Both outcomes become one string, so a table can hold either. The "member " prefix keeps a
    // chosen name from passing for a refusal. An exception that is not an UpdateError leaves this
    // function and fails the test.
    try {
        const ZipArchive archive(zip);
        return "member " + validate_archive(archive).name;
    } catch (const UpdateError &error) {
        return error.what();
    }
}

TEST_F(UpdaterTest, ValidationOverTheCentralDirectory) {
    const std::string exe_text = "MZ";
    struct Case {
        const char *what;
        std::vector<ZipEntry> entries;
        std::string expected;
    };
    // The order of entries is part of a case: with both an unsafe path and an _internal folder
    // present, the member listed first decides which refusal is given. A refusal for a member also
    // wins over the missing executable, as the last case shows.
    const std::vector<Case> cases{
        {"any depth, any case",
         {{"readme.txt", "x"}, {"pkg/TELMIR.EXE", exe_text}},
         "member pkg/TELMIR.EXE"},
        {"two executables",
         {{"TELMIR.exe", exe_text}, {"old/telmir.exe", exe_text}},
         std::string(NOT_ONE_EXECUTABLE)},
        {"a directory entry only", {{"TELMIR.exe", "", true}}, std::string(NOT_ONE_EXECUTABLE)},
        {"a directory entry beside the file",
         {{"TELMIR.exe", "", true}, {"x/TELMIR.exe", "MZ"}},
         "member x/TELMIR.exe"},
        {"no executable", {{"readme.txt", "x"}}, std::string(NOT_ONE_EXECUTABLE)},
        {"parent folder", {{"TELMIR.exe", exe_text}, {"../x", "x"}}, std::string(UNSAFE_PATH)},
        {"absolute", {{"/x", "x"}, {"TELMIR.exe", exe_text}}, std::string(UNSAFE_PATH)},
        {"drive", {{"C:x", "x"}, {"TELMIR.exe", exe_text}}, std::string(UNSAFE_PATH)},
        {"colon in a folder", {{"a/b:c", "x"}, {"TELMIR.exe", exe_text}}, std::string(UNSAFE_PATH)},
        {"backslash parent",
         {{"a\\..\\x", "x"}, {"TELMIR.exe", exe_text}},
         std::string(UNSAFE_PATH)},
        {"dot components", {{"a/./TELMIR.exe", exe_text}}, "member a/./TELMIR.exe"},
        {"folder form",
         {{"TELMIR.exe", exe_text}, {"dist/_Internal/x.dll", "x"}},
         std::string(FOLDER_FORM)},
        {"unsafe before folder form",
         {{"../x", "x"}, {"dist/_Internal/x.dll", "x"}},
         std::string(UNSAFE_PATH)},
        {"folder form before unsafe",
         {{"dist/_internal/x.dll", "x"}, {"../x", "x"}},
         std::string(FOLDER_FORM)},
        {"folder form without executable", {{"_INTERNAL/", "", true}}, std::string(FOLDER_FORM)},
    };
    for (const Case &c : cases) {
        // The same path serves every case, since make_zip truncates what is there. The loop goes
        // on after a mismatch, and the case's label tells which one failed.
        const fs::path zip = dir / "case.zip";
        make_zip(zip, c.entries);
        EXPECT_EQ(validation_of(zip), c.expected) << c.what;
    }
}

TEST_F(UpdaterTest, MemberNamesAreValidatedAsDecodedFromCodePage437) {
    // 0x8E 0x81 is "Äü" in code page 437; with the UTF-8 flag clear it is not read as UTF-8.
    const fs::path zip = dir / "cp437.zip";
    // A hex escape takes in every hex digit that follows it; the slash after \x81 ends it, so the
    // name starts with exactly two bytes.
    make_zip(zip, {{"\x8e\x81/TELMIR.exe", "MZ", false, ZIP_FL_ENC_CP437}});
    EXPECT_EQ(validation_of(zip), "member Äü/TELMIR.exe");
}

TEST_F(UpdaterTest, StagesTheNewExecutableScriptAndManifest) {
    // The bytes run 0, 16, 32, 49 and so on, and the pattern repeats every 2048 bytes, because
    // 2048 * 131 / 8 is a multiple of 256. With "MZ" the program has 300002 bytes, and the largest
    // product, about 39 million, fits an int.
    std::string program = "MZ";
    for (int i = 0; i < 300000; ++i) // several copy chunks
        program += static_cast<char>((i * 131) >> 3);
    const fs::path zip = dir / "dist.zip";
    make_zip(zip, {{"TELMIR-0.94/README.md", "x"}, {"TELMIR-0.94/TELMIR.exe", program}});

    const fs::path manifest = prepare_update(zip, exe, PID);

    const fs::path staging = manifest.parent_path();
    EXPECT_EQ(manifest.filename(), "update.json");
    // Both sides are resolved, so a temporary folder reached through a link does not make equal
    // folders look different.
    EXPECT_EQ(fs::canonical(staging.parent_path()), fs::canonical(dir / "app"));
    EXPECT_THAT(staging.filename().string(), ::testing::StartsWith("update-"));
    // The member's folder in the ZIP, TELMIR-0.94, is dropped: the executable lies directly in the
    // staging folder.
    const fs::path incoming = staging / "TELMIR.exe";
    EXPECT_EQ(read(incoming), program);
    EXPECT_EQ(read(staging / "apply_update.ps1"),
              read(fs::path(TELMIR_SOURCE_ROOT) / "assets" / "apply_update.ps1"));
    // The expected text comes from manifest_json too, so this checks the values handed to it, with
    // the target resolved; the layout itself is pinned by BytesForWindowsPaths.
    EXPECT_EQ(read(manifest),
              manifest_json(fs::canonical(exe), incoming, sha256_hex(program), PID));
    EXPECT_EQ(read(exe), "MZ old program");
    // Exactly the executable, the script and the manifest: a leftover temporary file would make it
    // four.
    EXPECT_EQ(std::distance(fs::directory_iterator(staging), fs::directory_iterator()), 3);
}

TEST_F(UpdaterTest, TheRunningProcessIsNamedWhenNoIdIsGiven) {
    const fs::path zip = dir / "dist.zip";
    make_zip(zip, {{"TELMIR.exe", "MZ new"}});
    // The process id is the manifest's last field, so comparing the end of the text is enough and
    // the random part of the staging path does not matter.
    const std::string bytes = read(prepare_update(zip, exe));
    EXPECT_THAT(bytes, ::testing::EndsWith(
                           "\"process_id\": " + std::to_string(current_process_id()) + "\n}"));
}

// Refusals and failures before the staging folder is made leave nothing behind.
TEST_F(UpdaterTest, FailuresLeaveNoStagingFolder) {
    const fs::path not_exe = dir / "not_exe.zip";
    make_zip(not_exe, {{"TELMIR.exe", "PK this is no program"}});
    const fs::path short_exe = dir / "short.zip";
    // One byte, too short to hold the two-byte "MZ" mark, must give the same refusal as a wrong
    // mark.
    make_zip(short_exe, {{"TELMIR.exe", "M"}});
    const fs::path no_exe = dir / "none.zip";
    make_zip(no_exe, {{"readme.txt", "x"}});
    write_durably(dir / "not.zip", "no archive");
    struct Case {
        fs::path zip;
        fs::path executable;
        std::string expected;
    };
    // Never created. It is paired with not_exe, which alone would give NOT_AN_EXE, so the expected
    // text shows that the missing executable is reported first.
    const fs::path gone = dir / "app" / "gone.exe";
    // The texts are the untranslated sources with placeholders such as {name} still unfilled, as
    // error.source() gives them. An empty text means that the failure comes as another exception
    // type, whose wording is left open.
    const std::vector<Case> cases{
        {not_exe, exe, std::string(NOT_AN_EXE)},
        {short_exe, exe, std::string(NOT_AN_EXE)},
        {no_exe, exe, std::string(NOT_ONE_EXECUTABLE)},
        {not_exe, gone, "更新する実行中のEXEが見つかりません: {name}"},
        {dir / "app", exe, ""}, // a folder: the system's text
        {dir / "not.zip", exe, ""},
    };
    for (const Case &c : cases) {
        try {
            prepare_update(c.zip, c.executable, PID);
            ADD_FAILURE() << c.zip << " staged";
        } catch (const UpdateError &error) {
            // This handler must stand before the one for std::exception, since the first matching
            // handler is taken.
            EXPECT_EQ(error.source(), c.expected) << c.zip;
        } catch (const std::exception &error) {
            // Reached by exceptions other than UpdateError: a case that expects a definite text
            // fails here and prints what came instead.
            EXPECT_EQ(c.expected, "") << c.zip << ": " << error.what();
        }
        EXPECT_EQ(app_folder(), std::vector<std::string>{"TELMIR.exe"}) << c.zip;
    }
}

// The central directory's uncompressed size of the first member set to `size`, in a copy.
void declare_size(const fs::path &zip, std::uint32_t size) {
    std::string bytes = test::read_bytes(zip);
    // The first central header belongs to the first member. The search covers the whole file, so
    // the members' stored content must not contain this signature itself.
    const std::size_t central = bytes.find("PK\x01\x02");
    // A failed ASSERT returns from this helper only; the calling test goes on with the archive
    // unchanged.
    ASSERT_NE(central, std::string::npos);
    // The field is four bytes, lowest first, at offset 24 of the header: 1000 is 0x3E8 and is
    // written as E8 03 00 00. The local header and the data keep the real size.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[central + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    write_durably(zip, bytes);
}

// Refused by validation, before anyone is asked to go on: an encrypted member (which the
// library cannot read without a password), and an executable that declares more than 512 MB.
TEST_F(UpdaterTest, EncryptedMembersAndHugeExecutablesAreRefusedByValidation) {
    // The encrypted member is the readme and the executable is plain, so the refusal also covers
    // members that would not be staged.
    const fs::path encrypted = dir / "encrypted.zip";
    make_zip(encrypted,
             {{"readme.txt", "x", false, ZIP_FL_ENC_GUESS, true}, {"TELMIR.exe", "MZ program"}});
    const fs::path huge = dir / "huge.zip";
    make_zip(huge, {{"TELMIR.exe", "MZ program"}});
    // 0xC0000000 is 3221225472 bytes, and divided by 1048576 that is the 3072 MB in the expected
    // message. The value is past the range of a signed 32-bit integer, so a wrong conversion would
    // show as well.
    declare_size(huge, 0xC0000000u); // 3 GB
    const struct {
        fs::path zip;
        std::string english;
    } cases[] = {
        {encrypted, "readme.txt in the ZIP is encrypted. Choose a distribution ZIP without "
                    "encryption."},
        {huge, "TELMIR.exe in the ZIP is 3072 MB; executables of up to 512 MB are supported."},
    };
    for (const auto &c : cases) {
        try {
            validate_archive(ZipArchive(c.zip));
            ADD_FAILURE() << c.zip << " passed";
        } catch (const UpdateError &error) {
            EXPECT_EQ(packaged_text(error, "en"), c.english);
        }
        // The same archives go straight to prepare_update, which must refuse them without a
        // separate validation beforehand.
        EXPECT_THROW(prepare_update(c.zip, exe, PID), UpdateError);
        EXPECT_EQ(app_folder(), std::vector<std::string>{"TELMIR.exe"}) << c.zip;
    }
}

// A member whose data goes on past the size its directory declares is never staged beyond it.
TEST_F(UpdaterTest, AnExecutableLargerThanItDeclaresIsNotStaged) {
    std::string program = "MZ";
    program.append(200000, 'p');
    const fs::path zip = dir / "lying.zip";
    make_zip(zip, {{"TELMIR.exe", program}});
    // The stored data stays 200002 bytes long, so a copy that trusted the data alone would run far
    // past the declared 1000.
    declare_size(zip, 1000);
    EXPECT_THROW(prepare_update(zip, exe, PID), UserError);
    EXPECT_EQ(app_folder(), std::vector<std::string>{"TELMIR.exe"});
}

// The staging runs on a thread of its own: its progress shows the declared size, and a cancel
// ends it with nothing staged.
TEST_F(UpdaterTest, StagingOnAThreadReportsProgressAndCanBeCancelled) {
    std::string program = "MZ";
    program.append(8 << 20, 'p');
    const fs::path zip = dir / "update.zip";
    make_zip(zip, {{"TELMIR.exe", program}});
    {
        // The block ends this staging before the cancelled one starts. Its progress is read only
        // after result() has given the manifest, when total and done must both be 8388610, that is
        // 8 << 20 and the two bytes of "MZ".
        UpdateStaging staging(zip, exe);
        const fs::path manifest = staging.result();
        EXPECT_EQ(staging.progress().total(), program.size());
        EXPECT_EQ(staging.progress().done(), program.size());
        EXPECT_TRUE(fs::exists(manifest));
        // Removed by hand, because a finished staging keeps its folder and the last check expects
        // TELMIR.exe alone.
        fs::remove_all(manifest.parent_path());
    }
    StagingProgress cancelled;
    // Cancelled before the call, so the outcome does not depend on how fast the copy runs.
    cancelled.cancel();
    EXPECT_THROW(prepare_update(zip, exe, PID, &cancelled), UpdateCancelled);
    EXPECT_EQ(app_folder(), std::vector<std::string>{"TELMIR.exe"});
}

// A damaged member shows itself only while it is copied: the folder made for it goes again.
TEST_F(UpdaterTest, ACopyThatFailsRemovesTheStagingFolder) {
    std::string program = "MZ";
    program.append(100000, 'p');
    const fs::path zip = dir / "damaged.zip";
    make_zip(zip, {{"TELMIR.exe", program}});
    std::string bytes = read(zip);
    // Only the stored program holds a run of 1000 such bytes, so this finds its start. The byte
    // changed at 50000 lies in the middle of the 100000, away from every header, and the archive
    // still opens.
    const auto at = bytes.find(std::string(1000, 'p'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 50000] = 'q'; // stored data: the checksum no longer matches
    write_durably(zip, bytes);
    EXPECT_THROW(prepare_update(zip, exe, PID), std::runtime_error);
    EXPECT_EQ(app_folder(), std::vector<std::string>{"TELMIR.exe"});
}

// Pins the manifest byte for byte: the order of the keys, the indent, doubled backslashes,
// Japanese letters unescaped, and no newline after the brace. The process id is 2 to the power of
// 32, the first value that 32 bits cannot hold.
TEST(Manifest, BytesForWindowsPaths) {
    const std::string expected = R"({
  "target": "C:\\Program Files\\TELMIR ユーザー\\TELMIR.exe",
  "incoming": "C:\\Program Files\\TELMIR ユーザー\\update-1f2e\\TELMIR.exe",
  "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
  "process_id": 4294967296
})";
    EXPECT_EQ(manifest_json("C:\\Program Files\\TELMIR ユーザー\\TELMIR.exe",
                            "C:\\Program Files\\TELMIR ユーザー\\update-1f2e\\TELMIR.exe",
                            sha256_hex("abc"), 4294967296ULL),
              expected);
}

// Reference digests: FIPS 180-2 examples, as `sha256sum` prints them.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const test::TempDir temp("telmir-sha256");
    const fs::path file = temp.path() / "a.bin";
    // The file form is checked with a million bytes, and after the removal a missing file must
    // throw and not yield a digest.
    write_durably(file, std::string(1000000, 'a'));
    EXPECT_EQ(sha256_hex_of_file(file),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    fs::remove(file);
    EXPECT_THROW(sha256_hex_of_file(file), SystemFileError);
}

TEST(Launch, NeedsWindows) {
    // The skip returns from the test, so launch_update is called only where no command line can be
    // started.
    if (can_start_windows_command_lines())
        GTEST_SKIP() << "would start PowerShell";
    EXPECT_THROW(launch_update(fs::temp_directory_path() / "update-x" / "update.json"),
                 std::runtime_error);
}

TEST_F(UpdaterTest, LegacyBackupRemoval) {
    const fs::path backup = dir / "app" / "TELMIR.exe.bak";
    // True means that no backup is left, whether one was removed or none was there; false means
    // that it still stands.
    EXPECT_TRUE(remove_legacy_backup(exe)) << "none there";

    write_durably(backup, "old");
    // Another .bak in the same folder shows that only the executable's own name with .bak added is
    // removed.
    write_durably(dir / "app" / "other.bak", "kept");
    EXPECT_TRUE(remove_legacy_backup(exe));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(dir / "app" / "other.bak"));

    // Found through a link: the backup belongs to the linked-to executable.
    fs::create_directories(dir / "bin");
    // The link has another name and folder, so a backup sought beside the link would be
    // bin/telmir.bak and the real one would stay.
    fs::create_symlink(exe, dir / "bin" / "telmir");
    write_durably(backup, "old");
    EXPECT_TRUE(remove_legacy_backup(dir / "bin" / "telmir"));
    EXPECT_FALSE(fs::exists(backup));

    // What the system will not remove (the root user may remove any file, so a folder).
    fs::create_directories(backup / "x");
    // The folder is not empty, so a plain removal fails; the check after it shows that the content
    // was not removed recursively either.
    EXPECT_FALSE(remove_legacy_backup(exe));
    EXPECT_TRUE(fs::exists(backup / "x"));
}

} // namespace
} // namespace telmir
