#include "telmir/core/decode/recording_analysis.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <thread>

namespace telmir {
namespace {

std::filesystem::path keyed_fixture() {
    return std::filesystem::path(TELMIR_FIXTURES) / "wav" / "keyed_test_stereo.wav";
}

DecodeSettings fixed_15_wpm(DecoderKind decoder) {
    DecodeSettings settings;
    settings.decoder = decoder;
    settings.wpm = 15;
    settings.auto_speed = false;
    return settings;
}

// On its own thread the recording decodes to what a pipeline on the caller's thread gives, for
// both decoders, the held-back text of the end included, and the progress reaches every frame.
TEST(RecordingAnalysis, GivesTheTextOfADirectDecoding) {
    for (const DecoderKind decoder : {DecoderKind::Standard, DecoderKind::Precise}) {
        SCOPED_TRACE(std::string(decoder_name(decoder)));
        RecordingAnalysis analysis(std::make_unique<RecordingReader>(keyed_fixture()),
                                   fixed_15_wpm(decoder));
        const std::string text = analysis.result();
        EXPECT_EQ(text, decode_wav(keyed_fixture(), fixed_15_wpm(decoder)));
        EXPECT_EQ(text, "TEST");
        EXPECT_TRUE(analysis.done());
        EXPECT_EQ(analysis.frames_done(), analysis.frames());
        EXPECT_EQ(analysis.frames(), 99840);
    }
}

// A cancelled analysis ends early, whenever asked, and the destructor of a running one waits
// for its thread.
TEST(RecordingAnalysis, CancelEndsTheThread) {
    for (int delay_ms : {0, 1, 5}) {
        RecordingAnalysis analysis(std::make_unique<RecordingReader>(keyed_fixture()),
                                   fixed_15_wpm(DecoderKind::Precise));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        analysis.stop();
        EXPECT_TRUE(analysis.done()) << delay_ms;
        EXPECT_TRUE(analysis.cancelled()) << delay_ms;
    }
    {
        RecordingAnalysis running(std::make_unique<RecordingReader>(keyed_fixture()),
                                  DecodeSettings{});
    }
}

// What ends the decoding on the thread reaches the caller with its own text.
TEST(RecordingAnalysis, FailureReachesTheCaller) {
    DecodeSettings settings;
    settings.carrier_hz = std::numeric_limits<double>::quiet_NaN();
    RecordingAnalysis analysis(std::make_unique<RecordingReader>(keyed_fixture()), settings);
    try {
        analysis.result();
        ADD_FAILURE() << "no failure";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "Frequency must be finite");
    }
    EXPECT_TRUE(analysis.done());
}

} // namespace
} // namespace telmir
