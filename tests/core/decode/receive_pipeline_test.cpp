#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/io/wav_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

std::filesystem::path keyed_fixture() {
    return std::filesystem::path(TELMIR_FIXTURES) / "wav" / "keyed_test_stereo.wav";
}

// The texts expected below are the standard decoder's.
telmir::DecodeSettings fixed_15_wpm() {
    telmir::DecodeSettings settings;
    settings.decoder = telmir::DecoderKind::Standard;
    settings.wpm = 15;
    settings.auto_speed = false;
    return settings;
}

// The left channel keys "TEST"; the louder right channel keys "OK", so this also shows that
// only the first channel is decoded.
TEST(DecodeSession, DecodesTheFirstChannelOfAKeyedRecording) {
    EXPECT_EQ(telmir::decode_wav(keyed_fixture(), fixed_15_wpm()), "TEST");
}

// The decoder decides once per chunk, so the chunking is part of the result: 2048 samples, the
// last chunk holding the rest, and every chunk seen in order with its own envelope.
TEST(DecodeSession, CutsTheFileIntoLiveSizedChunks) {
    telmir::WavReader reader(keyed_fixture());
    const auto frames = static_cast<std::size_t>(reader.frames());
    telmir::DecodeSession session(fixed_15_wpm());
    std::vector<std::size_t> sizes;
    std::string seen_text;
    const std::string text = telmir::decode_stream(reader, session, [&](const auto &chunk) {
        sizes.push_back(chunk.envelope.size());
        seen_text += chunk.text;
        EXPECT_TRUE(chunk.monitor.empty()) << "monitor audio made without being asked for";
    });
    ASSERT_EQ(sizes.size(), (frames + 2047) / 2048);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i], 2048u) << i;
    }
    EXPECT_EQ(sizes.back(), frames % 2048);
    EXPECT_EQ(seen_text, text);
}

// Asked for, the monitor has one value per input sample; the noise reducer delays it but never
// changes the decoded text.
TEST(DecodeSession, MonitorAudioDoesNotTouchTheDecoding) {
    for (int nr_level : {0, 3}) {
        telmir::DecodeSettings settings = fixed_15_wpm();
        settings.monitor = true;
        settings.nr_level = nr_level;
        telmir::WavReader reader(keyed_fixture());
        telmir::DecodeSession session(settings);
        std::size_t envelope_values = 0;
        std::size_t monitor_values = 0;
        const std::string text = telmir::decode_stream(reader, session, [&](const auto &chunk) {
            envelope_values += chunk.envelope.size();
            monitor_values += chunk.monitor.size();
        });
        EXPECT_EQ(text, "TEST") << nr_level;
        EXPECT_EQ(monitor_values, static_cast<std::size_t>(reader.frames())) << nr_level;
        EXPECT_EQ(envelope_values, monitor_values) << nr_level;
    }
}

} // namespace

// The precise decoder holds its text back a few seconds to decide better; at the end of the
// file that text is still given, as one last chunk with no samples, and the whole two-second
// recording is read.
TEST(DecodeSession, PreciseDecoderGivesWhatItHeldBackAtTheEnd) {
    telmir::WavReader reader(keyed_fixture());
    telmir::DecodeSession session(telmir::DecodeSettings{});
    std::string seen_text;
    std::string last_text;
    std::size_t last_samples = 1;
    const std::string text = telmir::decode_stream(reader, session, [&](const auto &chunk) {
        seen_text += chunk.text;
        last_text = std::string(chunk.text);
        last_samples = chunk.envelope.size();
    });
    EXPECT_EQ(text, "TEST");
    EXPECT_EQ(seen_text, text);
    EXPECT_EQ(last_text, "TEST");
    EXPECT_EQ(last_samples, 0u);
}
