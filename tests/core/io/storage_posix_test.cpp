// The transcript on POSIX systems: a link under the day's name, which would carry the text
// into its target, and a FIFO, which would hold up the append, are moved aside.
#include "tests/core/io/transcript_cases.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace telmir {
namespace {

namespace fs = std::filesystem;

TEST(PosixTranscript, LinksAndFifosUnderTheDaysNameAreMovedAsideNeverWrittenThrough) {
    test::expect_moved_aside(
        [](const fs::path &name, const fs::path &decoy) { fs::create_symlink(decoy, name); });
    test::expect_moved_aside(
        [](const fs::path &name, const fs::path &) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); });
}

} // namespace
} // namespace telmir
