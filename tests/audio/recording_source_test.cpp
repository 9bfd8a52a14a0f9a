// A recording played as live input: whole blocks of its first channel through the input
// callback, at the pace of 48 kHz, once or looping.
#include "telmir/audio/recording_source.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include "telmir/audio/shared_audio.hpp"
#include "telmir/core/i18n/user_error.hpp"
#include "telmir/core/io/recorder.hpp"
#include "telmir/core/io/recording_reader.hpp"
#include "telmir/core/io/storage.hpp"

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path WAV = fs::path(TELMIR_FIXTURES) / "wav";
const fs::path RECORDINGS = fs::path(TELMIR_FIXTURES) / "recordings";

// Everything the source put into q so far, block by block.
std::vector<std::vector<float>> take_blocks(SharedAudio &audio) {
    std::vector<std::vector<float>> blocks;
    AudioBlock block(BLOCK_FRAMES);
    while (audio.q.try_get(block))
        blocks.emplace_back(block.samples().begin(), block.samples().end());
    return blocks;
}

bool wait_until(const std::function<bool()> &done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that comes true during the last sleep still
    // counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<float> first_channel(const fs::path &path) {
    RecordingReader reader(path);
    // One sample more than frames() announces, so a read that delivers too much shows in the size
    // instead of being cut off. The resize then trims to what was really read.
    std::vector<float> samples(static_cast<std::size_t>(reader.frames()) + 1);
    samples.resize(reader.read(samples));
    return samples;
}

TEST(RecordingSource, DeliversTheFirstChannelInWholeBlocksThenEnds) {
    const fs::path file = WAV / "keyed_test_stereo.wav";
    const std::vector<float> expected = first_channel(file);
    ASSERT_EQ(expected.size(), 99840u);
    // Nothing takes blocks from q while the source plays, so it has to hold all 49 of them;
    // `dropped` staying 0 below confirms that it did.
    SharedAudio audio(16);
    audio.channel = 1; // a mono source has only its first channel to give
    RecordingSource source(file, false);
    // Atomic because the end notice may come from another thread than the test's.
    std::atomic<int> ends{0};
    source.start(audio, [&] { ++ends; });
    // 99840 samples last 2.08 s at 48 kHz, well within the limit.
    ASSERT_TRUE(wait_until([&] { return source.finished(); }, std::chrono::seconds(10)));
    const std::vector<std::vector<float>> blocks = take_blocks(audio);
    ASSERT_EQ(blocks.size(), 49u); // 48.75 blocks, the last completed with silence
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_EQ(blocks[b].size(), BLOCK_FRAMES);
        // With 2048 frames a block, the 49 blocks hold 100352 samples: the last one carries 1536
        // of the recording, and the 512 from n = 99840 on must be exactly zero.
        for (std::size_t i = 0; i < BLOCK_FRAMES; ++i) {
            const std::size_t n = b * BLOCK_FRAMES + i;
            ASSERT_EQ(blocks[b][i], n < expected.size() ? expected[n] : 0.0f) << n;
        }
    }
    // Read straight after finished() turned true, so the notice must have been given by then, and
    // only once.
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(audio.dropped.load(), 0u);
}

// Looping continues from the start within the same block, so the input has no seam of silence.
TEST(RecordingSource, LoopStartsAgainWithoutAGap) {
    QTemporaryDir dir;
    const fs::path root = folders(fs::path(dir.path().toStdString()));
    // 3000 samples are not a whole number of blocks, so the loop points fall inside blocks: 3000
    // is index 952 of block 1, 6000 index 1904 of block 2 and 9000 index 808 of block 4.
    std::vector<float> samples(3000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i % 1000) / 2000.0f - 0.25f;
    fs::path file;
    {
        Recorder recorder(root);
        recorder.write(samples);
        recorder.close();
        file = recorder.path();
    }
    // The comparison uses what the reader gives back, not `samples`, so rounding in the stored
    // format plays no part.
    const std::vector<float> expected = first_channel(file);
    ASSERT_EQ(expected.size(), samples.size());
    SharedAudio audio(16);
    RecordingSource source(file, true);
    source.start(audio);
    // Five blocks are 10240 samples, a little over three passes through the file.
    ASSERT_TRUE(wait_until([&] { return audio.q.size_approx() >= 5; }, std::chrono::seconds(10)));
    source.stop();
    // Being stopped does not count as having finished.
    EXPECT_FALSE(source.finished());
    const std::vector<std::vector<float>> blocks = take_blocks(audio);
    ASSERT_GE(blocks.size(), 5u);
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (std::size_t i = 0; i < BLOCK_FRAMES; ++i)
            ASSERT_EQ(blocks[b][i], expected[(b * BLOCK_FRAMES + i) % expected.size()]);
}

// Another rate plays as the receiver's 48 kHz, converted as the reader converts it.
TEST(RecordingSource, PlaysAnotherRateConvertedTo48kHz) {
    const fs::path file = RECORDINGS / "flac24_96k_stereo.flac";
    // Already at 48 kHz: the 2400 samples fill one block and 352 frames of the second, whose other
    // 1696 must be silence.
    const std::vector<float> expected = first_channel(file);
    ASSERT_EQ(expected.size(), 2400u);
    SharedAudio audio(16);
    RecordingSource source(file, false);
    source.start(audio);
    ASSERT_TRUE(wait_until([&] { return source.finished(); }, std::chrono::seconds(10)));
    const std::vector<std::vector<float>> blocks = take_blocks(audio);
    ASSERT_EQ(blocks.size(), 2u);
    for (std::size_t n = 0; n < 2 * BLOCK_FRAMES; ++n)
        ASSERT_EQ(blocks[n / BLOCK_FRAMES][n % BLOCK_FRAMES],
                  n < expected.size() ? expected[n] : 0.0f)
            << n;
}

// The constructor itself must throw, so a bad file is reported before start() is ever called. The
// missing file is only required to give some std::runtime_error.
TEST(RecordingSource, FilesItCannotPlayAreRefusedAtOnce) {
    EXPECT_THROW(RecordingSource(RECORDINGS / "faulty" / "rate_6000.wav", false), UserError);
    EXPECT_THROW(RecordingSource(RECORDINGS / "faulty" / "ac3.wav", false), UserError);
    EXPECT_THROW(RecordingSource(WAV / "not_a_wav.wav", false), UserError);
    EXPECT_THROW(RecordingSource(WAV / "no_such_file.wav", true), std::runtime_error);
}

// A looping file without frames would loop on nothing: it ends instead.
TEST(RecordingSource, EmptyFileEndsEvenWhenLooping) {
    SharedAudio audio(16);
    RecordingSource source(WAV / "zero_frames.wav", true);
    std::atomic<int> ends{0};
    source.start(audio, [&] { ++ends; });
    ASSERT_TRUE(wait_until([&] { return source.finished(); }, std::chrono::seconds(5)));
    EXPECT_EQ(ends.load(), 1);
    // Not even a block of padding silence may be queued for a file without frames.
    EXPECT_TRUE(audio.q.empty_approx());
}

// A recording cut short ends with its reason, once or looping, never as a whole one.
TEST(RecordingSource, ACutRecordingEndsWithItsReason) {
    for (const bool loop : {false, true}) {
        SharedAudio audio(16);
        RecordingSource source(WAV / "truncated_data.wav", loop);
        std::atomic<int> ends{0};
        source.start(audio, [&] { ++ends; });
        ASSERT_TRUE(wait_until([&] { return source.finished(); }, std::chrono::seconds(5)));
        EXPECT_EQ(ends.load(), 1);
        // Fatal on purpose: rethrowing a null exception_ptr is undefined behaviour.
        ASSERT_TRUE(source.failure()) << (loop ? "looping" : "once");
        try {
            std::rethrow_exception(source.failure());
        } catch (const UserError &error) {
            EXPECT_NE(std::string(error.what()).find("録音が途中で切れています"),
                      std::string::npos);
        }
    }
    // The counterpart: a recording played to its proper end leaves failure() null.
    SharedAudio audio(16);
    RecordingSource whole(WAV / "keyed_test_stereo.wav", false);
    whole.start(audio);
    ASSERT_TRUE(wait_until([&] { return whole.finished(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(whole.failure());
}

// A looping file replaced by a FIFO is not waited on at the loop point: the playing ends with
// the reason, and stopping never hangs.
TEST(RecordingSource, AFileReplacedByAFifoEndsTheLoop) {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "loop.wav";
    const fs::path fifo = fs::path(dir.path().toStdString()) / "fifo";
    // A copy, because the rename below replaces the file and must not touch the fixture.
    fs::copy_file(WAV / "three_channels.wav", file);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SharedAudio audio(16);
    RecordingSource source(file, true);
    // The source is built while the name still leads to the recording; then the FIFO takes that
    // name. Nobody writes to the FIFO, so a plain blocking open for reading would wait without end
    // and show here as the 10 s limit running out.
    fs::rename(fifo, file);
    source.start(audio);
    ASSERT_TRUE(wait_until([&] { return source.finished(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(source.failure());
    try {
        std::rethrow_exception(source.failure());
    } catch (const UserError &error) {
        EXPECT_NE(std::string(error.what()).find("通常のファイルではありません"),
                  std::string::npos);
    }
    // Must return even though the playing has already ended with a failure.
    source.stop();
}

TEST(RecordingSource, StopEndsDeliveryWithoutTheEndNotice) {
    SharedAudio audio(16);
    // Looping, so the source does not reach an end of its own during the test and an end notice
    // could only come from stop().
    RecordingSource source(WAV / "keyed_test_stereo.wav", true);
    std::atomic<int> ends{0};
    source.start(audio, [&] { ++ends; });
    ASSERT_TRUE(wait_until([&] { return !audio.q.empty_approx(); }, std::chrono::seconds(5)));
    source.stop();
    const std::size_t delivered = audio.q.size_approx();
    // A block lasts about 43 ms, so a delivery still running would add about three in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(audio.q.size_approx(), delivered);
    EXPECT_EQ(ends.load(), 0);
    source.stop(); // a second stop does nothing
}

} // namespace
} // namespace telmir
