#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/io/wav_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <utility>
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
TEST(ReceivePipeline, DecodesTheFirstChannelOfAKeyedRecording) {
    EXPECT_EQ(telmir::decode_wav(keyed_fixture(), fixed_15_wpm()), "TEST");
}

// The decoder decides once per chunk, so the chunking is part of the result: 2048 samples, the
// last chunk holding the rest, and every chunk seen in order with its own envelope.
TEST(ReceivePipeline, CutsTheFileIntoLiveSizedChunks) {
    telmir::WavReader reader(keyed_fixture());
    const auto frames = static_cast<std::size_t>(reader.frames());
    telmir::ReceivePipeline pipeline(fixed_15_wpm());
    std::vector<std::size_t> sizes;
    std::string seen_text;
    const std::string text = telmir::decode_stream(reader, pipeline, [&](const auto &chunk) {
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
TEST(ReceivePipeline, MonitorAudioDoesNotTouchTheDecoding) {
    for (int nr_level : {0, 3}) {
        telmir::DecodeSettings settings = fixed_15_wpm();
        settings.monitor = true;
        settings.nr_level = nr_level;
        telmir::WavReader reader(keyed_fixture());
        telmir::ReceivePipeline pipeline(settings);
        std::size_t envelope_values = 0;
        std::size_t monitor_values = 0;
        const std::string text = telmir::decode_stream(reader, pipeline, [&](const auto &chunk) {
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
TEST(ReceivePipeline, PreciseDecoderGivesWhatItHeldBackAtTheEnd) {
    telmir::WavReader reader(keyed_fixture());
    telmir::ReceivePipeline pipeline(telmir::DecodeSettings{});
    std::string seen_text;
    std::string last_text;
    std::size_t last_samples = 1;
    const std::string text = telmir::decode_stream(reader, pipeline, [&](const auto &chunk) {
        seen_text += chunk.text;
        last_text = std::string(chunk.text);
        last_samples = chunk.envelope.size();
    });
    EXPECT_EQ(text, "TEST");
    EXPECT_EQ(seen_text, text);
    EXPECT_EQ(last_text, "TEST");
    EXPECT_EQ(last_samples, 0u);
}

// Not asked for the envelope, the precise decoder's pipeline leaves the chain out and reads the
// same text; the standard decoder reads the envelope, so its chain runs all the same.
TEST(ReceivePipeline, LeavesTheChainOutWhenNothingReadsIt) {
    telmir::DecodeSettings with_chain;
    telmir::DecodeSettings without_chain;
    without_chain.envelope = false;
    EXPECT_EQ(telmir::decode_wav(keyed_fixture(), without_chain),
              telmir::decode_wav(keyed_fixture(), with_chain));
    for (telmir::DecoderKind kind : {telmir::DecoderKind::Precise, telmir::DecoderKind::Standard}) {
        telmir::DecodeSettings settings =
            kind == telmir::DecoderKind::Standard ? fixed_15_wpm() : without_chain;
        settings.envelope = false;
        telmir::WavReader reader(keyed_fixture());
        telmir::ReceivePipeline pipeline(settings);
        std::size_t envelope_samples = 0;
        const std::string text = telmir::decode_stream(reader, pipeline, [&](const auto &chunk) {
            envelope_samples += chunk.envelope.size();
        });
        EXPECT_EQ(text, "TEST");
        const bool standard = kind == telmir::DecoderKind::Standard;
        EXPECT_EQ(envelope_samples, standard ? static_cast<std::size_t>(reader.frames()) : 0u);
    }
}

namespace telmir {
namespace {

std::vector<float> tone(std::size_t n, std::size_t first, double amplitude = 0.1,
                        double hz = CARRIER) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(first + i) / RATE;
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * t));
    }
    return out;
}

TEST(ReceivePipeline, DecoderNamesAndKinds) {
    const std::pair<const char *, DecoderKind> cases[] = {
        {"standard", DecoderKind::Standard}, {"precise", DecoderKind::Precise},
        {"Standard", DecoderKind::Precise},  {"", DecoderKind::Precise},
        {"bogus", DecoderKind::Precise},
    };
    for (const auto &[name, kind] : cases) {
        EXPECT_EQ(decoder_kind(name), kind) << name;
    }
    for (const DecoderKind kind : {DecoderKind::Standard, DecoderKind::Precise}) {
        EXPECT_EQ(decoder_kind(decoder_name(kind)), kind);
    }
}

// The envelope and monitor are those of a processor and a noise reducer run by hand on the same
// blocks at the same gain, value for value, whatever the block lengths.
TEST(ReceivePipeline, OutputsAreTheChainsAndTheReducers) {
    DecodeSettings settings;
    settings.carrier_hz = 17203.4;
    settings.bandwidth_hz = 500.0;
    settings.tone_hz = 650.0;
    settings.monitor = true;
    settings.nr_level = 2;
    ReceivePipeline pipeline(settings);
    SAQProcessor chain(RATE, 17203.0, 650.0, 250.0);
    MonitorNoiseReducer reducer(2);
    std::mt19937 rng(3);
    std::size_t first = 0;
    for (int b = 0; b < 40; ++b) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 4096)(rng);
        const std::vector<float> block = tone(n, first, 0.05 + 0.01 * (b % 7));
        first += n;
        const DecodedChunk out = pipeline.process(block, 0.7);
        const ProcessResult expected = chain.process(block, 0.7);
        ASSERT_TRUE(std::equal(out.envelope.begin(), out.envelope.end(), expected.envelope.begin(),
                               expected.envelope.end()));
        const std::vector<float> monitor = reducer.process(expected.monitor);
        ASSERT_TRUE(
            std::equal(out.monitor.begin(), out.monitor.end(), monitor.begin(), monitor.end()));
    }
}

// What holds signal of the old frequency or band starts again when, and only when, the chain's
// frequency or width actually changes; a new tone touches nothing else.
TEST(ReceivePipeline, EffectiveRetuneOrNewWidthRestartsDecoderAndReducer) {
    DecodeSettings settings;
    settings.decoder = DecoderKind::Standard;
    settings.monitor = true;
    settings.nr_level = 1;
    ReceivePipeline pipeline(settings);
    std::size_t first = 0;
    // Feeds a tone; true when the monitor starts with the reducer's `hop` zeros of a restart.
    const auto feed = [&] {
        const DecodedChunk out =
            pipeline.process(tone(2048, first, 0.1, pipeline.processor().carrier()), 1.0);
        first += 2048;
        return std::all_of(out.monitor.begin(), out.monitor.begin() + MonitorNoiseReducer::hop,
                           [](float x) { return x == 0.0f; });
    };
    feed();
    feed();
    struct Step {
        const char *what;
        bool (*change)(ReceivePipeline &);
        bool effective;
    };
    const Step steps[] = {
        {"same frequency", [](ReceivePipeline &p) { return p.set_carrier(17200.4); }, false},
        {"new frequency", [](ReceivePipeline &p) { return p.set_carrier(17201.0); }, true},
        {"clamped to the same", [](ReceivePipeline &p) { return p.set_carrier(16000.0); }, true},
        {"still clamped", [](ReceivePipeline &p) { return p.set_carrier(15000.0); }, false},
        {"same width", [](ReceivePipeline &p) { return p.set_bandwidth(220.0); }, false},
        {"new width", [](ReceivePipeline &p) { return p.set_bandwidth(100.0); }, true},
        {"tone", [](ReceivePipeline &p) { return (p.set_tone(800.0), false); }, false},
        {"speed", [](ReceivePipeline &p) { return (p.set_speed(20, false), false); }, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        feed();
        ASSERT_GT(pipeline.morse_decoder()->elapsed(), 0.0);
        EXPECT_EQ(s.change(pipeline), s.effective);
        EXPECT_EQ(pipeline.morse_decoder()->elapsed() == 0.0, s.effective);
        EXPECT_EQ(feed(), s.effective);
    }
    EXPECT_DOUBLE_EQ(pipeline.processor().carrier(), 16500.0);
    EXPECT_DOUBLE_EQ(pipeline.processor().bandwidth(), 50.0);
    EXPECT_DOUBLE_EQ(pipeline.processor().tone(), 800.0);
}

// A decoder put in place starts at the default speed, takes the speed controls last set and
// listens on the chain's frequency; the settings' speed is the first decoder's own.
TEST(ReceivePipeline, DecoderChoiceKeepsFrequencyAndSpeedControls) {
    DecodeSettings settings;
    settings.wpm = 20;
    settings.auto_speed = false;
    ReceivePipeline pipeline(settings);
    ASSERT_EQ(pipeline.decoder(), DecoderKind::Precise);
    ASSERT_EQ(pipeline.morse_decoder(), nullptr);
    EXPECT_EQ(pipeline.precise_decoder()->wpm(), 20);
    EXPECT_FALSE(pipeline.precise_decoder()->auto_speed());

    pipeline.set_carrier(17350.0);
    pipeline.set_speed(25, true);
    pipeline.set_decoder(DecoderKind::Standard);
    ASSERT_EQ(pipeline.precise_decoder(), nullptr);
    const MorseDecoder &standard = *pipeline.morse_decoder();
    EXPECT_EQ(standard.wpm(), 25);
    EXPECT_TRUE(standard.auto_speed());
    EXPECT_DOUBLE_EQ(standard.dot(), 0.1) << "automatic speed starts from 12 WPM";

    pipeline.set_decoder(DecoderKind::Precise);
    const PreciseDecoder &precise = *pipeline.precise_decoder();
    EXPECT_EQ(pipeline.decoder(), DecoderKind::Precise);
    EXPECT_DOUBLE_EQ(precise.carrier(), 17350.0);
    EXPECT_EQ(precise.wpm(), 25);
    EXPECT_TRUE(precise.auto_speed());
}

} // namespace
} // namespace telmir
