#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/io/recording_reader.hpp"
#include "tools/synth/synth.hpp"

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
    telmir::RecordingReader reader(keyed_fixture());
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
        telmir::RecordingReader reader(keyed_fixture());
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
    telmir::RecordingReader reader(keyed_fixture());
    telmir::ReceivePipeline pipeline(telmir::DecodeSettings{});
    std::string seen_text;
    std::string last_text;
    std::size_t last_samples = 1;
    std::size_t samples = 0;
    const std::string text = telmir::decode_stream(reader, pipeline, [&](const auto &chunk) {
        seen_text += chunk.text;
        last_text = std::string(chunk.text);
        last_samples = chunk.samples;
        samples += chunk.samples;
    });
    EXPECT_EQ(text, "TEST");
    EXPECT_EQ(seen_text, text);
    EXPECT_EQ(last_text, "TEST");
    EXPECT_EQ(last_samples, 0u);
    EXPECT_EQ(samples, static_cast<std::size_t>(reader.frames()));
    EXPECT_EQ(pipeline.samples_in(), reader.frames());
}

// Not asked for the envelope, the precise decoder's pipeline leaves the chain out and reads the
// same text; the standard decoder reads the envelope, so its chain runs all the same.
TEST(ReceivePipeline, LeavesTheChainOutWhenNothingReadsIt) {
    telmir::DecodeSettings with_chain;
    with_chain.envelope = true;
    telmir::DecodeSettings without_chain;
    EXPECT_EQ(telmir::decode_wav(keyed_fixture(), without_chain),
              telmir::decode_wav(keyed_fixture(), with_chain));
    for (telmir::DecoderKind kind : {telmir::DecoderKind::Precise, telmir::DecoderKind::Standard}) {
        telmir::DecodeSettings settings =
            kind == telmir::DecoderKind::Standard ? fixed_15_wpm() : without_chain;
        settings.envelope = false;
        telmir::RecordingReader reader(keyed_fixture());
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
    settings.envelope = true;
    settings.nr_level = 2;
    settings.gain = 0.7;
    ReceivePipeline pipeline(settings);
    SAQProcessor chain(RATE, 17203.0, 650.0, 250.0);
    MonitorNoiseReducer reducer(2);
    std::mt19937 rng(3);
    std::size_t first = 0;
    for (int b = 0; b < 40; ++b) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 4096)(rng);
        const std::vector<float> block = tone(n, first, 0.05 + 0.01 * (b % 7));
        first += n;
        const DecodedChunk out = pipeline.process(block);
        const ProcessResult expected = chain.process(block, 0.7);
        ASSERT_TRUE(std::equal(out.envelope.begin(), out.envelope.end(), expected.envelope.begin(),
                               expected.envelope.end()));
        const std::vector<float> monitor = reducer.process(expected.monitor);
        ASSERT_TRUE(
            std::equal(out.monitor.begin(), out.monitor.end(), monitor.begin(), monitor.end()));
    }
}

// What holds signal of the old frequency or band starts again when, and only when, the chain's
// frequency or width actually changes (the envelope view on a new frequency only); a new tone,
// gain or speed touches nothing else.
TEST(ReceivePipeline, EffectiveRetuneOrNewWidthRestartsDecoderAndReducer) {
    DecodeSettings settings;
    settings.decoder = DecoderKind::Standard;
    settings.monitor = true;
    settings.views = true;
    settings.nr_level = 1;
    ReceivePipeline pipeline(settings);
    std::size_t first = 0;
    // Feeds a tone; true when the monitor starts with the reducer's `hop` zeros of a restart.
    const auto feed = [&] {
        const DecodedChunk out =
            pipeline.process(tone(2048, first, 0.1, pipeline.processor().carrier()));
        first += 2048;
        return std::all_of(out.monitor.begin(), out.monitor.begin() + MonitorNoiseReducer::HOP,
                           [](float x) { return x == 0.0f; });
    };
    feed();
    feed();
    struct Step {
        const char *what;
        bool (*change)(ReceivePipeline &);
        bool effective;
        bool clears_envelope_view;
    };
    const Step steps[] = {
        {"same frequency", [](ReceivePipeline &p) { return p.set_carrier(17200.4); }, false, false},
        {"new frequency", [](ReceivePipeline &p) { return p.set_carrier(17201.0); }, true, true},
        {"clamped to the same", [](ReceivePipeline &p) { return p.set_carrier(16000.0); }, true,
         true},
        {"still clamped", [](ReceivePipeline &p) { return p.set_carrier(15000.0); }, false, false},
        {"same width", [](ReceivePipeline &p) { return p.set_bandwidth(220.0); }, false, false},
        {"new width", [](ReceivePipeline &p) { return p.set_bandwidth(100.0); }, true, false},
        {"tone", [](ReceivePipeline &p) { return (p.set_tone(800.0), false); }, false, false},
        {"gain", [](ReceivePipeline &p) { return (p.set_gain(0.5), false); }, false, false},
        {"speed", [](ReceivePipeline &p) { return (p.set_speed(20, false), false); }, false, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        feed();
        ASSERT_GT(pipeline.morse_decoder()->elapsed(), 0.0);
        const std::size_t samples_held = pipeline.sample_history().size();
        EXPECT_EQ(s.change(pipeline), s.effective);
        EXPECT_EQ(pipeline.morse_decoder()->elapsed() == 0.0, s.effective);
        EXPECT_EQ(pipeline.envelope_history().empty(), s.clears_envelope_view);
        EXPECT_EQ(pipeline.sample_history().size(), samples_held) << "the raw input stays";
        EXPECT_EQ(feed(), s.effective);
    }
    EXPECT_DOUBLE_EQ(pipeline.processor().carrier(), 16500.0);
    EXPECT_DOUBLE_EQ(pipeline.processor().bandwidth(), 50.0);
    EXPECT_DOUBLE_EQ(pipeline.processor().tone(), 800.0);
    EXPECT_DOUBLE_EQ(pipeline.gain(), 0.5);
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

// A keyed carrier in noise with atmospherics, as 16-bit audio would carry it.
std::vector<float> with_atmospherics(std::uint64_t seed) {
    synth::Scene scene;
    scene.text = "VVV DE SAQ";
    scene.keying.wpm = 16.0;
    scene.snr_db = 10.0;
    scene.atmospherics_per_s = 20.0;
    scene.seed = seed;
    return synth::render(scene).samples;
}

// Feeds `x` in blocks of lengths drawn up to twice the live block's, `each` seeing every block
// with its number and its samples.
template <class F> void in_random_blocks(const std::vector<float> &x, unsigned seed, F each) {
    std::mt19937 rng(seed);
    std::size_t at = 0;
    for (int b = 0; at < x.size(); ++b) {
        const std::size_t n =
            std::min(std::uniform_int_distribution<std::size_t>(1, 2 * ReceivePipeline::CHUNK)(rng),
                     x.size() - at);
        each(b, std::span(x).subspan(at, n));
        at += n;
    }
}

// The blanker sits ahead of the chain and of either decoder: text, envelope and monitor are
// those of a pipeline without it fed the input blanked by hand, while the spectrum's history
// and the level keep the raw input. Switched off it passes the input; switched on again it
// starts afresh.
TEST(ReceivePipeline, BlankerRunsAheadOfChainAndDecoderButNotTheViews) {
    const std::vector<float> x = with_atmospherics(11);
    for (const DecoderKind kind : {DecoderKind::Standard, DecoderKind::Precise}) {
        SCOPED_TRACE(std::string(decoder_name(kind)));
        DecodeSettings settings;
        settings.decoder = kind;
        settings.monitor = true;
        settings.envelope = true;
        settings.views = true;
        settings.nr_level = 1;
        settings.gain = 1.3;
        DecodeSettings plain = settings;
        settings.blanker = true;
        ReceivePipeline pipeline(settings);
        ReceivePipeline reference(plain);
        ImpulseBlanker by_hand(RATE);
        std::vector<float> blanked;
        std::string text;
        std::string expected;
        std::size_t impulses = 0;
        in_random_blocks(x, 4, [&](int b, std::span<const float> raw) {
            if (b == 150 || b == 170) {
                pipeline.set_blanker(b == 170);
                by_hand.reset();
            }
            std::span<const float> heard = raw;
            if (pipeline.blanker()) {
                blanked.resize(raw.size());
                by_hand.process(raw, blanked);
                heard = blanked;
            }
            const DecodedChunk out = pipeline.process(raw);
            const DecodedChunk ref = reference.process(heard);
            ASSERT_TRUE(std::equal(out.envelope.begin(), out.envelope.end(), ref.envelope.begin(),
                                   ref.envelope.end()))
                << "block " << b;
            ASSERT_TRUE(std::equal(out.monitor.begin(), out.monitor.end(), ref.monitor.begin(),
                                   ref.monitor.end()))
                << "block " << b;
            ASSERT_TRUE(out.level.has_value());
            EXPECT_EQ(out.level->dbfs, input_level(raw).dbfs) << "block " << b;
            EXPECT_EQ(out.level->clipped, input_level(raw).clipped) << "block " << b;
            text += out.text;
            expected += ref.text;
            impulses = std::max(impulses, pipeline.impulse_blanker().blanked());
        });
        text += pipeline.finish();
        expected += reference.finish();
        EXPECT_EQ(text, expected);
        EXPECT_FALSE(text.empty());
        EXPECT_GT(impulses, 0u) << "the recording had nothing to blank";
        const std::vector<float> held = pipeline.sample_history().values();
        ASSERT_EQ(held.size(), SAMPLE_HISTORY);
        EXPECT_TRUE(std::equal(held.begin(), held.end(), x.end() - SAMPLE_HISTORY));
    }
}

// Whatever a consumer asks for, the text is the same, and every output it reads is the same
// value for value as when everything is computed; what it does not read is not computed, and
// the progress counts the input samples all the same.
TEST(ReceivePipeline, ComputesOnlyWhatIsReadAndTheSameWhereItIsRead) {
    const std::vector<float> x = with_atmospherics(12);
    struct Case {
        DecoderKind decoder;
        bool envelope;
        bool monitor;
        bool views;
        bool chain_runs;
    };
    const Case cases[] = {
        {DecoderKind::Precise, false, false, false, false},
        {DecoderKind::Precise, true, false, false, true},
        {DecoderKind::Precise, false, true, false, true},
        {DecoderKind::Precise, false, false, true, true},
        {DecoderKind::Standard, false, false, false, true},
        {DecoderKind::Standard, false, true, false, true},
        {DecoderKind::Standard, true, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << decoder_name(c.decoder) << " envelope " << c.envelope
                                        << " monitor " << c.monitor << " views " << c.views);
        DecodeSettings everything;
        everything.decoder = c.decoder;
        everything.blanker = true;
        everything.nr_level = 2;
        everything.envelope = everything.monitor = everything.views = true;
        DecodeSettings asked = everything;
        asked.envelope = c.envelope;
        asked.monitor = c.monitor;
        asked.views = c.views;
        ReceivePipeline full(everything);
        ReceivePipeline pipeline(asked);
        std::string text;
        std::string expected;
        std::size_t samples = 0;
        in_random_blocks(x, 5, [&](int b, std::span<const float> raw) {
            const DecodedChunk ref = full.process(raw);
            const DecodedChunk out = pipeline.process(raw);
            samples += out.samples;
            text += out.text;
            expected += ref.text;
            if (c.envelope) {
                ASSERT_TRUE(std::equal(out.envelope.begin(), out.envelope.end(),
                                       ref.envelope.begin(), ref.envelope.end()))
                    << "block " << b;
            }
            if (c.monitor) {
                ASSERT_TRUE(std::equal(out.monitor.begin(), out.monitor.end(), ref.monitor.begin(),
                                       ref.monitor.end()))
                    << "block " << b;
            } else {
                ASSERT_TRUE(out.monitor.empty());
            }
            ASSERT_EQ(out.level.has_value(), c.views);
        });
        text += pipeline.finish();
        expected += full.finish();
        EXPECT_EQ(text, expected);
        EXPECT_EQ(samples, x.size());
        EXPECT_EQ(pipeline.samples_in(), static_cast<std::int64_t>(x.size()));
        EXPECT_EQ(pipeline.processor().sample_index(),
                  c.chain_runs ? static_cast<std::int64_t>(x.size()) : 0);
        if (c.views) {
            EXPECT_EQ(pipeline.envelope_history().values(), full.envelope_history().values());
            EXPECT_EQ(pipeline.sample_history().values(), full.sample_history().values());
        } else {
            EXPECT_TRUE(pipeline.envelope_history().empty());
            EXPECT_TRUE(pipeline.sample_history().empty());
        }
    }
}

} // namespace
} // namespace telmir
