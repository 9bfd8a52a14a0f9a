// The audio callbacks' work on the shared state, driven directly as PortAudio would.
#include "telmir/audio/shared_audio.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include <portaudio.h>

namespace telmir {
namespace {

// Calls input_cb and output_cb of SharedAudio by hand and compares what they leave in the queue or
// the output buffer with exact expected samples. For the output, put loads the monitor queue or
// the check sound queue, play runs one callback and reduces its buffer to mono, and at_gain
// repeats the gain arithmetic. The callbacks keep partly played blocks inside SharedAudio between
// calls, so the order and the lengths of the play calls are part of each output test. The last
// test runs both callbacks on threads while the test thread works the other ends of the queues.
constexpr std::size_t CHIME = 11520;

// `frames` interleaved frames whose sample is 1000 * channel + frame.
std::vector<float> numbered(std::size_t frames, int channels) {
    std::vector<float> buffer(frames * static_cast<std::size_t>(channels));
    // The whole part tells the channel and the thousandths tell the frame, repeating after 1000
    // frames: frame 1234 of channel 1 gives 1000.234.
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            buffer[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(1000 * c) + static_cast<float>(f % 1000) / 1000.0f;
    return buffer;
}

// Neighbouring samples differ by 1e-4, so a shift by a single sample fails an exact comparison. A
// ramp of one block spans about 0.2, so ramps started at whole numbers share no values.
std::vector<float> ramp(std::size_t n, float start) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = start + static_cast<float>(i) * 1e-4f;
    return v;
}

// Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves only this
// helper, and the calling test runs on.
void put(BoundedQueue<AudioBlock> &queue, const std::vector<float> &samples) {
    AudioBlock block(std::max<std::size_t>(samples.size(), BLOCK_FRAMES));
    block.assign(samples);
    ASSERT_TRUE(queue.try_put(block));
}

// One output buffer of `frames` frames and `channels` channels, checked to carry the same
// sample on every channel, returned as mono.
std::vector<float> play(SharedAudio &audio, std::size_t frames, int channels = 2) {
    // The tests expect no sample of -9, so a position the callback leaves unwritten shows up in
    // the comparison.
    std::vector<float> buffer(frames * static_cast<std::size_t>(channels), -9.0f);
    audio.output_cb(buffer.data(), frames, channels);
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        mono[f] = buffer[f * static_cast<std::size_t>(channels)];
        for (int c = 1; c < channels; ++c)
            EXPECT_EQ(buffer[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)],
                      mono[f]);
    }
    return mono;
}

// The product is formed in double and rounded once to float. Multiplying by a float gain could
// differ in the last bit and fail the exact comparisons.
float at_gain(float x, double gain) {
    return static_cast<float>(static_cast<double>(x) * gain);
}

TEST(InputCallback, CopiesTheSelectedChannelOrTheStreamsLast) {
    struct Case {
        int channels;
        int setting;
        int copied;
    };
    // The setting is limited to the channels the stream has: 5 on two channels copies channel 1,
    // -3 copies channel 0, and 1 on a mono stream copies channel 0.
    for (const Case c : {Case{1, 0, 0}, Case{2, 0, 0}, Case{2, 1, 1}, Case{1, 1, 0}, Case{2, 5, 1},
                         Case{2, -3, 0}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, setting " << c.setting);
        SharedAudio audio(CHIME);
        audio.channel = c.setting;
        const std::vector<float> buffer = numbered(BLOCK_FRAMES, c.channels);
        audio.input_cb(buffer.data(), BLOCK_FRAMES, c.channels, 0);
        AudioBlock block(BLOCK_FRAMES);
        ASSERT_TRUE(audio.q.try_get(block));
        ASSERT_EQ(block.size(), BLOCK_FRAMES);
        for (std::size_t f = 0; f < BLOCK_FRAMES; f += 97)
            EXPECT_EQ(block.samples()[f], buffer[f * static_cast<std::size_t>(c.channels) +
                                                 static_cast<std::size_t>(c.copied)]);
        EXPECT_EQ(audio.dropped.load(), 0u);
    }
}

// A flagged buffer and a full queue each count one lost block; one buffer can count twice.
TEST(InputCallback, FlaggedBuffersAndAFullQueueCountAsLost) {
    SharedAudio audio(CHIME);
    const std::vector<float> buffer = numbered(BLOCK_FRAMES, 1);
    audio.input_cb(buffer.data(), BLOCK_FRAMES, 1, paInputOverflow);
    EXPECT_EQ(audio.dropped.load(), 1u);
    EXPECT_EQ(audio.q.size_approx(), 1u) << "a flagged buffer is still delivered";
    // Starts at 1 because the flagged buffer already takes one place; the loop fills the queue
    // exactly, still without a loss.
    for (std::size_t i = 1; i < INPUT_QUEUE_BLOCKS; ++i)
        audio.input_cb(buffer.data(), BLOCK_FRAMES, 1, 0);
    EXPECT_EQ(audio.dropped.load(), 1u);
    audio.input_cb(buffer.data(), BLOCK_FRAMES, 1, 0);
    EXPECT_EQ(audio.dropped.load(), 2u);
    // Two flags on one buffer count once, and the full queue adds one more, so the count goes from
    // 2 to 4.
    audio.input_cb(buffer.data(), BLOCK_FRAMES, 1, paInputOverflow | paInputUnderflow);
    EXPECT_EQ(audio.dropped.load(), 4u);
    EXPECT_EQ(audio.q.size_approx(), INPUT_QUEUE_BLOCKS);
}

TEST(OutputCallback, PlaysTheMonitorAtTheGainOrSilenceWhenMuted) {
    SharedAudio audio(CHIME);
    audio.out_gain = 0.3;
    const std::vector<float> a = ramp(BLOCK_FRAMES, 0.1f);
    const std::vector<float> b = ramp(BLOCK_FRAMES, -0.2f);
    put(audio.outq, a);
    put(audio.outq, b);
    std::vector<float> out = play(audio, BLOCK_FRAMES);
    for (std::size_t i = 0; i < BLOCK_FRAMES; ++i)
        ASSERT_EQ(out[i], at_gain(a[i], 0.3)) << i;
    audio.muted_out = true;
    // The muted buffer uses up block b. If it stayed queued, the monitor would lag further behind
    // the input the longer the mute lasted.
    out = play(audio, BLOCK_FRAMES, 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(audio.outq.empty_approx()) << "muted, the monitor is still consumed";
    out = play(audio, BLOCK_FRAMES);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }))
        << "nothing queued: silence";
}

// Buffers and monitor blocks of other lengths: the monitor plays on without a gap or a repeat.
TEST(OutputCallback, CarriesRemaindersAcrossBuffers) {
    SharedAudio audio(CHIME);
    audio.out_gain = 1.0;
    std::vector<float> all;
    for (int b = 0; b < 4; ++b) {
        const std::vector<float> block = ramp(BLOCK_FRAMES, static_cast<float>(b));
        all.insert(all.end(), block.begin(), block.end());
        put(audio.outq, block);
    }
    std::vector<float> played;
    // The lengths force splits within blocks: 1000 leaves 1048 of the first block, 3000 takes
    // those and 1952 of the second, and 97 takes the last 96 of that and one sample of the third.
    // The final 4000 finds only 2047 samples and ends in 1953 zeros.
    for (std::size_t frames : {1000u, 3000u, 97u, 2048u, 4000u}) {
        const std::vector<float> out = play(audio, frames, 1);
        played.insert(played.end(), out.begin(), out.end());
    }
    ASSERT_EQ(played.size(), 10145u);
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(played[i], all[i]) << i;
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(all.size()), played.end(),
                            [](float x) { return x == 0.0f; }));
}

// The check sound overwrites the first samples at the gain, also when muted, over five whole
// buffers and 1280 samples of a sixth; then the monitor is heard again.
TEST(OutputCallback, CheckSoundReplacesTheFirstSamplesAtTheGain) {
    SharedAudio audio(CHIME);
    audio.out_gain = 0.6;
    audio.muted_out = true;
    const std::vector<float> chime = ramp(CHIME, 0.05f);
    put(audio.testq, chime);
    std::vector<float> played;
    // Six buffers hold 12288 samples, 768 more than the check sound, which must be silent because
    // the monitor is muted.
    for (int b = 0; b < 6; ++b) {
        const std::vector<float> out = play(audio, BLOCK_FRAMES);
        played.insert(played.end(), out.begin(), out.end());
    }
    for (std::size_t i = 0; i < CHIME; ++i)
        ASSERT_EQ(played[i], at_gain(chime[i], 0.6)) << i;
    EXPECT_TRUE(
        std::all_of(played.begin() + CHIME, played.end(), [](float x) { return x == 0.0f; }));

    audio.muted_out = false;
    const std::vector<float> monitor = ramp(BLOCK_FRAMES, 0.5f);
    put(audio.testq, chime);
    // One monitor block for each of the six buffers, all alike, so the expected sample does not
    // depend on which block is being played.
    for (int b = 0; b < 6; ++b)
        put(audio.outq, monitor);
    std::vector<float> sixth;
    for (int b = 0; b < 6; ++b)
        sixth = play(audio, BLOCK_FRAMES);
    for (std::size_t i = 0; i < BLOCK_FRAMES; ++i) {
        // The sixth buffer begins at check sound sample 10240. From i = 1280 the monitor goes on
        // at its own index 1280, not at 0, because it was consumed underneath the check sound.
        const float expected =
            i < 1280 ? at_gain(chime[5 * BLOCK_FRAMES + i], 0.6) : at_gain(monitor[i], 0.6);
        ASSERT_EQ(sixth[i], expected) << i;
    }
}

TEST(OutputCallback, ANewCheckSoundStartsFromItsBeginning) {
    SharedAudio audio(CHIME);
    audio.out_gain = 1.0;
    const std::vector<float> chime = ramp(CHIME, 0.05f);
    put(audio.testq, chime);
    play(audio, BLOCK_FRAMES);
    play(audio, BLOCK_FRAMES);
    // By now 4096 samples of the first sound have been played. The new one must replace the
    // remaining 7424 and not wait behind them.
    put(audio.testq, chime);
    const std::vector<float> out = play(audio, BLOCK_FRAMES);
    for (std::size_t i = 0; i < BLOCK_FRAMES; ++i)
        ASSERT_EQ(out[i], chime[i]) << i;
}

TEST(OutputCallback, ResetForgetsWhatWasBeingPlayed) {
    SharedAudio audio(CHIME);
    audio.out_gain = 1.0;
    put(audio.outq, ramp(BLOCK_FRAMES, 0.5f));
    put(audio.testq, ramp(CHIME, 0.05f));
    // A short buffer leaves 1048 monitor samples and 10520 check sound samples begun but unplayed.
    // Without the reset the next buffer would go on from check sound sample 1000.
    play(audio, 1000);
    audio.reset_output();
    const std::vector<float> out = play(audio, BLOCK_FRAMES);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
}

// Both callbacks on threads of their own while the GUI side feeds and drains the queues: every
// block arrives once and in order (and, in the ThreadSanitizer build, without a data race).
TEST(Callbacks, RunConcurrentlyWithTheGuiSide) {
    SharedAudio audio(CHIME);
    audio.out_gain = 1.0;
    constexpr int BLOCKS = 3000;
    std::atomic<bool> done{false};
    std::thread input([&] {
        std::vector<float> buffer(BLOCK_FRAMES);
        for (int b = 0; b < BLOCKS; ++b) {
            // The block carries its own number, which a float holds exactly in this range, so the
            // receiving side can recognise a lost, repeated or swapped block.
            std::fill(buffer.begin(), buffer.end(), static_cast<float>(b));
            audio.input_cb(buffer.data(), BLOCK_FRAMES, 1, 0);
            // Waiting while the queue is more than half full keeps input_cb from meeting a full
            // queue, on which the final check of no lost blocks depends.
            while (audio.q.size_approx() > INPUT_QUEUE_BLOCKS / 2)
                std::this_thread::yield();
        }
    });
    std::thread output([&] {
        std::vector<float> buffer(BLOCK_FRAMES * 2);
        while (!done.load()) {
            audio.output_cb(buffer.data(), BLOCK_FRAMES, 2);
            // Load and store are two steps, which is enough here because only this thread changes
            // the mute.
            audio.muted_out = !audio.muted_out.load();
        }
    });
    AudioBlock block(BLOCK_FRAMES);
    AudioBlock chime(CHIME);
    int expected = 0;
    while (expected < BLOCKS) {
        if (!audio.q.try_get(block)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(block.samples()[0], static_cast<float>(expected));
        ++expected;
        // When the monitor queue is full, an entry is discarded and this block is not tried again.
        // The played samples are not compared here, so gaps do not matter, and this loop never
        // waits for the output thread.
        if (!audio.outq.try_put(block))
            audio.outq.try_discard();
        if (expected % 50 == 0) {
            chime.resize(CHIME);
            // Clearing first lets the newest check sound take the place of an unplayed one. It
            // also makes this thread take from the queue while the output callback may be doing
            // the same.
            audio.testq.clear();
            audio.testq.try_put(chime);
            // Changes the gain while the output runs: 0.5 after block 100, 1.0 after block 150,
            // and so on.
            audio.out_gain = expected % 100 == 0 ? 0.5 : 1.0;
        }
    }
    // Has to come before the joins, since the output thread loops until it sees the flag. The
    // input thread ends by itself, as its blocks have been drained.
    done = true;
    input.join();
    output.join();
    EXPECT_EQ(audio.dropped.load(), 0u);
}

} // namespace
} // namespace telmir
