// What the transcript's tests share on every system: whatever else stands under the day's name
// is moved aside, once, and a new file takes the text; what it led to keeps its bytes.
#pragma once

#include "telmir/core/io/storage.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace telmir::test {

// Puts something at `name` that leads to, or shares the file of, `decoy`.
using TranscriptObstacle =
    std::function<void(const std::filesystem::path &name, const std::filesystem::path &decoy)>;

inline void expect_moved_aside(const TranscriptObstacle &obstacle) {
    namespace fs = std::filesystem;
    TempDir temp("telmir-storage");
    const fs::path decoy = temp.path() / "bashrc";
    std::ofstream(decoy, std::ios::binary) << "export PATH\n";
    const fs::path file = temp.path() / "masterdata" / "20260412_ALL.txt";
    fs::create_directories(file.parent_path());
    obstacle(file, decoy);
    DateTime now{};
    now.tm_year = 2026 - 1900;
    now.tm_mon = 3;
    now.tm_mday = 12;
    now.tm_hour = 21;
    now.tm_min = 30;
    now.tm_sec = 5;
    Transcript transcript(temp.path());
    transcript.append("AB", now);
    now.tm_sec = 6;
    transcript.append("C", now);
    EXPECT_EQ(read_bytes(decoy), "export PATH\n");
    EXPECT_EQ(read_bytes(file), platform_lines("\n[2026-04-12 21:30:05]\nABC"));
    const fs::path aside = temp.path() / "masterdata" / "20260412_ALL.txt.moved";
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
    EXPECT_EQ(transcript.take_moved_aside(), aside);
    EXPECT_EQ(transcript.take_moved_aside(), std::nullopt) << "said once";
}

} // namespace telmir::test
