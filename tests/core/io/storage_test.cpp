#include "telmir/core/io/storage.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/paths.hpp"
#include "tests/core/io/transcript_cases.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TELMIR_FIXTURES);

struct TempRoot : test::TempDir {
    TempRoot() : test::TempDir("telmir-storage") {}
};

using test::read_bytes;

void write_bytes(const fs::path &path, std::string_view bytes) {
    // A new file rather than a truncated one: ext4 flushes truncated-and-rewritten files on
    // close, which would make the many small writes of the fuzz run slow.
    std::error_code ignored;
    // The error_code overload is chosen so that a path with nothing at it does not throw.
    fs::remove(path, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixtures hold '\n'; the program writes the platform's line separator.
std::string platform_text(const std::string &text) {
    std::string out;
    // Replaces each '\n' by line_separator() and copies the rest, so the input must hold bare '\n'
    // and not separators that are already converted.
    for (char c : text) {
        if (c == '\n') {
            out += line_separator();
        } else {
            out += c;
        }
    }
    return out;
}

// Takes calendar numbers and stores them as tm does, with years counted from 1900 and months from
// 0: April 2026 becomes 126 and 3. The fields not set here stay zero, including the weekday and
// the daylight-saving flag.
DateTime date_time(int year, int month, int day, int hour, int minute, int second) {
    DateTime t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// ---------------------------------------------------------------------------------------
// Data root and folders

TEST(DataRoot, UnpackagedBuildUsesTheSourceTree) {
    // equivalent compares the files behind the paths, so links or a different spelling do not
    // matter, but both paths must exist.
    EXPECT_TRUE(fs::equivalent(base_dir() / "tests" / "fixtures", FIXTURES));
    EXPECT_TRUE(fs::equivalent(resource_dir(), base_dir()));
    EXPECT_TRUE(fs::is_regular_file(executable_path()));
}

TEST(DataRoot, FoldersAreCreatedWithTheirParentsAndMayExist) {
    TempRoot temp;
    // Neither "a" nor "b" exists yet, so the parents have to be made along with the three data
    // folders.
    const fs::path root = temp.path() / "a" / "b";
    EXPECT_EQ(folders(root), root);
    EXPECT_EQ(folders(root), root); // existing folders are fine
    for (const char *name : {"config", "recdata", "masterdata"}) {
        EXPECT_TRUE(fs::is_directory(root / name)) << name;
    }
    EXPECT_FALSE(fs::exists(root / "language"));

    // With a regular file in the root's place no folder can be made below it, and the failure must
    // be reported as an exception.
    write_bytes(temp.path() / "blocked", "a file where the root should be");
    EXPECT_THROW(folders(temp.path() / "blocked"), std::runtime_error);
}

TEST(Timestamp, FormatsLocalDateAndTime) {
    EXPECT_EQ(timestamp(date_time(2026, 4, 12, 21, 30, 5)), "20260412-213005");
    EXPECT_EQ(timestamp(date_time(1999, 1, 2, 3, 4, 5)), "19990102-030405");
    EXPECT_EQ(timestamp(date_time(2030, 12, 31, 23, 59, 59)), "20301231-235959");
    // Without an argument the current time is used, so just the shape can be checked: eight
    // digits, a hyphen and six digits.
    EXPECT_TRUE(std::regex_match(timestamp(), std::regex("[0-9]{8}-[0-9]{6}")));
}

// ---------------------------------------------------------------------------------------
// Transcript

TEST(Transcript, OneDayHeaderPerObjectAndDay) {
    TempRoot temp;
    const fs::path file = temp.path() / "masterdata" / "20260412_ALL.txt";
    Transcript first(temp.path());
    first.append("AB", date_time(2026, 4, 12, 21, 30, 5));
    // The same object and day, so the text is joined directly to the one before, without a header
    // or separator.
    first.append("C", date_time(2026, 4, 12, 21, 30, 6));
    EXPECT_EQ(read_bytes(file), platform_text("\n[2026-04-12 21:30:05]\nABC"));

    fs::remove_all(temp.path() / "masterdata"); // deleted while running: made again
    Transcript second(temp.path());
    second.append("E T\n", date_time(2026, 4, 12, 22, 0, 0));
    // The first object has already written its header for this day, so it adds none even though
    // the file is new; the header in it comes from the second object.
    first.append("D", date_time(2026, 4, 12, 22, 0, 1));
    EXPECT_EQ(read_bytes(file), platform_text("\n[2026-04-12 22:00:00]\nE T\nD"));
}

TEST(Transcript, EmptyTextTouchesNothing) {
    TempRoot temp;
    Transcript transcript(temp.path());
    transcript.append("", date_time(2026, 4, 12, 21, 30, 5));
    // The folder itself must exist at this point, as is_empty throws for a missing path.
    EXPECT_TRUE(fs::is_empty(temp.path() / "masterdata"));
    // No header was written for the empty text, so the first text still gets one.
    transcript.append("X", date_time(2026, 4, 12, 21, 30, 6));
    EXPECT_EQ(read_bytes(temp.path() / "masterdata" / "20260412_ALL.txt"),
              platform_text("\n[2026-04-12 21:30:06]\nX"));
}

TEST(Transcript, AppendAfterMidnightStartsTheNewDaysFile) {
    TempRoot temp;
    Transcript transcript(temp.path());
    transcript.append("OLD", date_time(2026, 4, 12, 23, 59, 59));
    // One object is used across midnight: the day comes from the time passed in, and the new file
    // gets its own header although this object has written one before.
    transcript.append("NEW", date_time(2026, 4, 13, 0, 0, 1));
    EXPECT_EQ(read_bytes(temp.path() / "masterdata" / "20260412_ALL.txt"),
              platform_text("\n[2026-04-12 23:59:59]\nOLD"));
    EXPECT_EQ(read_bytes(temp.path() / "masterdata" / "20260413_ALL.txt"),
              platform_text("\n[2026-04-13 00:00:01]\nNEW"));
}

// Text goes only into a file of the transcript's own: a second name of another file under the
// day's name is moved aside, and a new file takes the text.
TEST(Transcript, SomethingElseUnderTheDaysNameIsMovedAsideNeverWrittenThrough) {
    test::expect_moved_aside(
        [](const fs::path &name, const fs::path &decoy) { fs::create_hard_link(decoy, name); });
}

TEST(Transcript, UnwritableFileRaisesAnError) {
    TempRoot temp;
    Transcript transcript(temp.path());
    // A folder with the day file's name cannot be opened for appending, which fails even for the
    // superuser, unlike a missing write permission.
    fs::create_directory(temp.path() / "masterdata" / "20260412_ALL.txt");
    EXPECT_THROW(transcript.append("X", date_time(2026, 4, 12, 1, 0, 0)), std::runtime_error);
}

} // namespace
} // namespace telmir
