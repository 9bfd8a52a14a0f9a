// Readers on several threads at once, as telmir-decode's jobs run them: a file that cannot be
// read must close nothing but its own descriptor (libsndfile closes the one it is given when it
// fails), or a recording opened meanwhile on another thread loses its file half-way.
#include "telmir/core/io/recording_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

TEST(RecordingReaderThreads, AFailingOpenLeavesOtherReadersTheirFiles) {
    const fs::path good = fs::path(TELMIR_FIXTURES) / "wav" / "keyed_test_stereo.wav";
    const fs::path bad = fs::path(TELMIR_FIXTURES) / "wav" / "not_a_wav.wav";
    constexpr int ROUNDS = 300;
    std::atomic<bool> reading_done = false;
    std::thread failing([&] {
        while (!reading_done) {
            EXPECT_THROW(RecordingReader{bad}, UserError);
        }
    });
    std::vector<std::string> failures;
    std::vector<float> block(512);
    for (int round = 0; round < ROUNDS; ++round) {
        try {
            RecordingReader reader(good);
            std::int64_t samples = 0;
            while (const std::size_t n = reader.read(block)) {
                samples += static_cast<std::int64_t>(n);
            }
            if (samples != reader.frames()) {
                failures.push_back("round " + std::to_string(round) + " read " +
                                   std::to_string(samples));
            }
        } catch (const std::exception &error) {
            failures.push_back("round " + std::to_string(round) + ": " + error.what());
        }
    }
    reading_done = true;
    failing.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
}

TEST(SystemFileDuplicate, IsAnotherDescriptorOfTheSameFile) {
    const fs::path good = fs::path(TELMIR_FIXTURES) / "wav" / "keyed_test_stereo.wav";
    const SystemFile file = open_regular_file(good);
    SystemFile copy = file.duplicate();
    EXPECT_NE(copy.fd(), file.fd());
    EXPECT_EQ(copy.identity(), file.identity());
    char first[4] = {};
    ASSERT_EQ(copy.read_at(0, first, 4), 4u);
    EXPECT_EQ(std::string(first, 4), "RIFF");
    copy.close();
    char again[4] = {};
    EXPECT_EQ(file.read_at(0, again, 4), 4u); // the original is still open
}

} // namespace
} // namespace telmir
