// Receiver audio through the receive pipeline: a receiver's CW tone anywhere in 200..3000 Hz,
// keyed by hand or machine, with the receiver's AGC or without, read by both decoders; and
// the pipeline's change between the antenna and receiver audio.
#include "telmir/core/decode/receive_pipeline.hpp"
#include "tests/support/receiver_agc.hpp"
#include "tools/synth/score.hpp"
#include "tools/synth/synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace telmir {
namespace {

struct Draw {
    synth::Scene scene;
    bool agc = false;
    double tuned_hz = 0.0; // the receive frequency, a few hertz off the tone as a listener tunes
};

Draw draw_receiver_audio(std::mt19937_64 &rng) {
    Draw d;
    synth::Scene &s = d.scene;
    s.carrier_hz = std::uniform_real_distribution<double>(300.0, 2500.0)(rng);
    s.keying.wpm = std::uniform_real_distribution<double>(12.0, 26.0)(rng);
    s.snr_db = std::uniform_real_distribution<double>(-3.0, 20.0)(rng);
    s.text = synth::random_message(rng, 8);
    s.lead_s = 2.0;
    s.tail_s = 3.0;
    s.seed = rng();
    if (std::bernoulli_distribution(0.5)(rng)) {
        synth::light_hand(s, rng);
    }
    d.agc = std::bernoulli_distribution(0.5)(rng);
    d.tuned_hz = std::round(s.carrier_hz + std::uniform_real_distribution<double>(-8.0, 8.0)(rng));
    return d;
}

std::string decode(const std::vector<float> &samples, const DecodeSettings &settings) {
    ReceivePipeline pipeline(settings);
    std::string text;
    for (std::size_t at = 0; at < samples.size(); at += ReceivePipeline::CHUNK) {
        const std::size_t n = std::min(ReceivePipeline::CHUNK, samples.size() - at);
        text += pipeline.process(std::span(samples).subspan(at, n)).text;
    }
    return text + pipeline.finish();
}

double cer(const std::string &sent, const std::string &read) {
    const std::string a = synth::normalise_text(sent);
    return static_cast<double>(synth::edit_distance(a, synth::normalise_text(read))) /
           static_cast<double>(a.size());
}

double decode_cer(const Draw &d, InputKind input, DecoderKind kind) {
    synth::Scene scene = d.scene;
    double tuned_hz = d.tuned_hz;
    if (input == InputKind::Antenna) {
        // The same keying, noise and offset on the antenna's carrier.
        scene.carrier_hz += CARRIER - d.tuned_hz;
        tuned_hz = CARRIER;
    }
    std::vector<float> samples = synth::render(scene).samples;
    if (d.agc) {
        test::apply_receiver_agc(samples, RATE, 0.005, 0.4, 0.3);
    }
    DecodeSettings settings;
    settings.input = input;
    settings.carrier_hz = tuned_hz;
    settings.decoder = kind;
    return cer(scene.text, decode(samples, settings));
}

// Twenty draws across the band, speeds (12..26 WPM), hands, signal-to-noise ratios (-3..20 dB
// in 220 Hz) and AGC, tuned a few hertz off the tone: each decoder reads receiver audio as
// well as the same keying, noise and AGC on the antenna's carrier. On these draws the standard
// decoder reads 92.1 % of the characters wrong on receiver audio (90.5 % on the antenna: it
// starts at 12 WPM and loses faster senders), the precise one 1.4 % (1.8 %).
TEST(ReceiverAudio, BothDecodersReadAToneAnywhereInTheBandAsOnTheAntenna) {
    std::mt19937_64 rng(29);
    constexpr int DRAWS = 20;
    for (const DecoderKind kind : {DecoderKind::Standard, DecoderKind::Precise}) {
        double audio = 0.0;
        double antenna = 0.0;
        std::mt19937_64 draws(rng);
        for (int i = 0; i < DRAWS; ++i) {
            const Draw d = draw_receiver_audio(draws);
            audio += decode_cer(d, InputKind::Audio, kind) / DRAWS;
            antenna += decode_cer(d, InputKind::Antenna, kind) / DRAWS;
        }
        EXPECT_LT(audio, antenna + 0.05)
            << decoder_name(kind) << ": receiver audio " << audio << ", antenna " << antenna;
    }
}

// A clear signal wherever the tone lies: the precise decoder reads it without a fault, and
// the standard one as it reads the same keying on the antenna's carrier (its speed, learnt
// from 12 WPM, settles only after the first characters).
TEST(ReceiverAudio, BothDecodersReadAClearSignal) {
    for (const double tone_hz : {200.0, 600.0, 1500.0, 3000.0}) {
        synth::Scene scene;
        scene.text = "CQ DE SAQ";
        scene.carrier_hz = tone_hz;
        scene.keying.wpm = 14.0;
        scene.snr_db = 25.0;
        scene.tail_s = 3.0;
        synth::Scene on_antenna = scene;
        on_antenna.carrier_hz = CARRIER;
        for (const DecoderKind kind : {DecoderKind::Standard, DecoderKind::Precise}) {
            DecodeSettings settings;
            settings.decoder = kind;
            const std::string antenna_text = decode(synth::render(on_antenna).samples, settings);
            settings.input = InputKind::Audio;
            settings.carrier_hz = tone_hz;
            const std::string text = decode(synth::render(scene).samples, settings);
            EXPECT_EQ(text, antenna_text) << decoder_name(kind) << " at " << tone_hz << " Hz";
            if (kind == DecoderKind::Precise) {
                EXPECT_EQ(synth::normalise_text(text), scene.text) << tone_hz << " Hz";
            }
        }
    }
}

// Fed the same block, a pipeline switched to receiver audio and back is a fresh antenna
// pipeline: nothing of the other kind stays behind.
TEST(ReceiverAudio, SwitchingTheInputBuildsTheChainAfresh) {
    synth::Scene scene;
    scene.text = "TEST";
    scene.snr_db = 15.0;
    const std::vector<float> antenna = synth::render(scene).samples;
    DecodeSettings settings;
    settings.monitor = true;
    settings.views = true;

    ReceivePipeline fresh(settings);
    ReceivePipeline switched(settings);
    const auto first = std::span(antenna).first(8192);
    switched.process(first);
    EXPECT_TRUE(switched.set_input(InputKind::Audio, 612.4));
    EXPECT_EQ(switched.input(), InputKind::Audio);
    EXPECT_EQ(switched.processor().carrier(), 612.0);
    EXPECT_EQ(switched.precise_decoder()->carrier(), 612.0);
    EXPECT_TRUE(switched.envelope_history().empty());
    switched.process(first);
    EXPECT_FALSE(switched.set_input(InputKind::Audio, 612.0)); // the same kind: only retunes
    EXPECT_TRUE(switched.set_input(InputKind::Audio, 17200.0));
    EXPECT_EQ(switched.processor().carrier(), 3000.0); // clamped into the tone band
    EXPECT_TRUE(switched.set_input(InputKind::Antenna, CARRIER));
    EXPECT_EQ(switched.processor().band(), ANTENNA_BAND);

    std::string fresh_text;
    std::string switched_text;
    for (std::size_t at = 8192; at < antenna.size(); at += ReceivePipeline::CHUNK) {
        const auto block =
            std::span(antenna).subspan(at, std::min(ReceivePipeline::CHUNK, antenna.size() - at));
        const DecodedChunk a = fresh.process(block);
        fresh_text += a.text;
        const std::vector<double> envelope(a.envelope.begin(), a.envelope.end());
        const std::vector<float> monitor(a.monitor.begin(), a.monitor.end());
        const DecodedChunk b = switched.process(block);
        switched_text += b.text;
        ASSERT_EQ(std::vector<double>(b.envelope.begin(), b.envelope.end()), envelope) << at;
        ASSERT_EQ(std::vector<float>(b.monitor.begin(), b.monitor.end()), monitor) << at;
    }
    EXPECT_EQ(switched_text + switched.finish(), fresh_text + fresh.finish());
}

// A retune within receiver audio is clamped into its band, and the decoder keeps the band.
TEST(ReceiverAudio, TuningStaysInTheToneBand) {
    DecodeSettings settings;
    settings.input = InputKind::Audio;
    settings.carrier_hz = 17200.0;
    ReceivePipeline pipeline(settings);
    EXPECT_EQ(pipeline.processor().carrier(), 3000.0);
    EXPECT_TRUE(pipeline.set_carrier(150.0));
    EXPECT_EQ(pipeline.processor().carrier(), 200.0);
    EXPECT_EQ(pipeline.precise_decoder()->carrier(), 200.0);
    pipeline.set_decoder(DecoderKind::Precise);
    EXPECT_EQ(pipeline.precise_decoder()->carrier(), 200.0);
}

} // namespace
} // namespace telmir
