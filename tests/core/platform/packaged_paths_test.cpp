// The packaged layout: the program's own files apart from the user's data, so that a user's
// copy of a catalogue can never be taken for the packaged one.
#include "telmir/core/platform/paths.hpp"

#include <gtest/gtest.h>

namespace telmir {
namespace {

TEST(PackagedPaths, TheProgramsOwnFilesLiveApartFromTheUsersData) {
    const std::filesystem::path folder = executable_path().parent_path();
    EXPECT_EQ(data_root(), folder);
    EXPECT_EQ(resource_dir(), folder / "resources");
    EXPECT_NE(resource_dir() / "language", data_root() / "language");
}

} // namespace
} // namespace telmir
