// Targets a staged file refuses on POSIX systems, with the system's texts.
#include "tests/core/io/staged_file_cases.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

// Refused by the system only for its name: found here, not at the commit.
TEST(PosixStagedFile, RefusesDevicesMissingFoldersAndNamesTheSystemRefuses) {
    test::expect_staged_refusals({
        {[](const fs::path &) { return fs::path("/dev/null"); }, "not a regular file"},
        {[](const fs::path &folder) { return folder / "none" / "m.wav"; },
         "No such file or directory"},
        {[](const fs::path &folder) { return folder / (std::string(300, 'm') + ".wav"); },
         "File name too long"},
    });
}

} // namespace
} // namespace telmir
