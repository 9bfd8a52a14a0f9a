// Outputs written beside their targets: the target changes only on commit, and a file that is
// dropped uncommitted leaves nothing behind.
#include "telmir/core/io/staged_file.hpp"
#include "tests/core/io/staged_file_cases.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace telmir {
namespace {

namespace fs = std::filesystem;

using test::read_bytes;
using test::write_bytes;

// Counts the direct entries of the folder. A leftover temporary shows up as one more than
// expected, whatever its name is.
std::size_t entries(const fs::path &folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(StagedFile, TheTargetChangesOnlyOnCommit) {
    test::TempDir temp("telmir-staged");
    const fs::path target = temp.path() / "m.wav";
    write_bytes(target, "older");
    {
        StagedFile staged(target);
        // Staying in the target's folder keeps both files on one file system, which a rename
        // requires.
        EXPECT_EQ(staged.temporary().parent_path(), temp.path());
        SystemFile file = staged.take_file();
        file.write("newer");
        file.sync_and_close();
        // All bytes are written and the file is closed, yet the target still has its old content:
        // the commit makes the change, not the write.
        EXPECT_EQ(read_bytes(target), "older");
        staged.commit();
    }
    EXPECT_EQ(read_bytes(target), "newer");
    EXPECT_EQ(entries(temp.path()), 1U);
}

TEST(StagedFile, DroppedUncommittedLeavesEverythingAsItWas) {
    test::TempDir temp("telmir-staged");
    const fs::path target = temp.path() / "m.wav";
    write_bytes(target, "older");
    {
        StagedFile written(target);
        // The file handle is a temporary and is gone after this statement, so the half-written
        // file is dropped with no handle left open.
        written.take_file().write("half");
        // Its file is never taken and its target does not exist; dropping it must create neither
        // the target nor a leftover.
        StagedFile untouched(temp.path() / "new.wav");
    }
    EXPECT_EQ(read_bytes(target), "older");
    EXPECT_EQ(entries(temp.path()), 1U);
}

// A target name at the system's limit for one component still leaves room for the temporary.
TEST(StagedFile, ATargetNameAtTheLimitStillStages) {
    test::TempDir temp("telmir-staged");
    // The usual limit is 255 bytes, so a temporary name formed by adding a suffix to the target's
    // could not be created.
    const fs::path target = temp.path() / std::string(255, 'm');
    StagedFile staged(target);
    staged.take_file().write("x");
    staged.commit();
    EXPECT_EQ(read_bytes(target), "x");
}

TEST(StagedFile, RefusesTargetsItCannotReplaceBeforeAnyWork) {
    test::expect_staged_refusals(test::shared_staged_refusals());
}

} // namespace
} // namespace telmir
