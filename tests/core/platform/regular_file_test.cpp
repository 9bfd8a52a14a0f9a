// Reading a small file whole: only regular files, never more than asked for, never waiting.
#include "telmir/core/platform/regular_file.hpp"
#include "tests/core/platform/regular_file_cases.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

// The shared cases, and the links, FIFOs and devices of POSIX systems.
TEST(RegularFile, ReadsOnlyRegularFilesUpToTheLimit) {
    using test::write_file;
    std::vector<test::RegularFileCase> cases = test::shared_regular_file_cases();
    const std::vector<test::RegularFileCase> posix = {
        {"link to a regular file", "file",
         [](const fs::path &p) {
             // The link's target is relative and is resolved from the link's own folder, so the
             // target file has to lie beside it.
             write_file(p.parent_path() / "target", "linked");
             fs::create_symlink("target", p);
         },
         FileRead::Done, "linked"},
        {"dangling link", "file", [](const fs::path &p) { fs::create_symlink("nowhere", p); },
         FileRead::Missing, ""},
        {"FIFO without a writer", "file",
         [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, FileRead::NotRegular,
         ""},
        {"endless device", "file", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); },
         FileRead::NotRegular, ""},
    };
    // The POSIX cases go through the same loop and the same limit as the shared ones.
    cases.insert(cases.end(), posix.begin(), posix.end());
    for (const test::RegularFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, since they reuse the name `file` for different kinds of
        // entry.
        test::TempDir temp("telmir-regular-file");
        const fs::path file = temp.path() / c.file;
        c.make(file);
        // For the FIFO case this call must not block: an ordinary blocking open for reading would
        // wait for a writer that never comes and hang the test.
        const FileBytes read = read_regular_file(file, 10);
        EXPECT_EQ(read.result, c.result);
        EXPECT_EQ(read.bytes, c.bytes);
    }
    if (geteuid() != 0) { // permissions do not hold back the superuser
        test::TempDir temp("telmir-regular-file");
        test::write_file(temp.path() / "file", "secret");
        // Even the owner loses the right to read. The file is still there, regular and only six
        // bytes long, so the expected result is Failed and not Missing, NotRegular or TooLarge.
        fs::permissions(temp.path() / "file", fs::perms::none);
        EXPECT_EQ(read_regular_file(temp.path() / "file", 10).result, FileRead::Failed);
    }
}

} // namespace
} // namespace telmir
