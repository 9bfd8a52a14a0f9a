// Finding a recording's keying: the strongest keyed line of each band, on signals drawn across
// what listeners record (hand and machine keying, fading, a receiver's AGC, atmospherics, hum,
// neighbouring stations), and nothing where nothing is keyed.
#include "telmir/core/dsp/keyed_line.hpp"

#include "tests/support/receiver_agc.hpp"
#include "tools/synth/synth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace telmir {
namespace {

struct Found {
    std::optional<KeyedLine> antenna;
    std::optional<KeyedLine> audio;
};

Found survey(const std::vector<float> &samples, std::size_t block = 2048) {
    KeyedLineSurvey s;
    for (std::size_t at = 0; at < samples.size(); at += block) {
        s.add(std::span(samples).subspan(at, std::min(block, samples.size() - at)));
    }
    return {s.strongest(ANTENNA_BAND), s.strongest(AUDIO_BAND)};
}

synth::Scene receiver_audio(std::mt19937_64 &rng) {
    synth::Scene s;
    s.carrier_hz = std::uniform_real_distribution<double>(250.0, 2900.0)(rng);
    s.keying.wpm = std::uniform_real_distribution<double>(12.0, 30.0)(rng);
    s.snr_db = std::uniform_real_distribution<double>(0.0, 20.0)(rng);
    s.text = synth::random_message(rng, 10);
    s.seed = rng();
    if (std::bernoulli_distribution(0.5)(rng)) {
        synth::light_hand(s, rng);
    }
    if (std::bernoulli_distribution(0.3)(rng)) {
        s.fading_hz = 0.1;
        s.fading_k_db = 3.0;
    }
    return s;
}

// Thirty draws of receiver audio across the tone band, speeds, hands, 0..20 dB in 220 Hz,
// fading and AGC: the tone is found to within 3 Hz, and the antenna's band holds nothing.
TEST(KeyedLineSurvey, FindsTheToneOfReceiverAudio) {
    std::mt19937_64 rng(291);
    for (int draw = 0; draw < 30; ++draw) {
        const synth::Scene scene = receiver_audio(rng);
        std::vector<float> samples = synth::render(scene).samples;
        const bool agc = draw % 2 == 1;
        if (agc) {
            test::apply_receiver_agc(samples, RATE, 0.005, 0.4, 0.3);
        }
        const Found found = survey(samples);
        SCOPED_TRACE(testing::Message()
                     << "draw " << draw << ": " << scene.carrier_hz << " Hz, " << scene.snr_db
                     << " dB, " << scene.keying.wpm << " WPM, AGC " << agc);
        ASSERT_TRUE(found.audio);
        EXPECT_NEAR(found.audio->frequency_hz, scene.carrier_hz, 3.0);
        EXPECT_FALSE(found.antenna) << found.antenna->frequency_hz;
    }
}

// The antenna's carrier among mains hum (6 dB below it, every 50 Hz), two MSK neighbours,
// atmospherics and fading: found where it is, and the tone band holds nothing keyed. (A hum
// comb above the carrier covers every 11.7 Hz bin with a steady line, and hides it.)
TEST(KeyedLineSurvey, FindsTheAntennasCarrierAmongItsNeighbours) {
    std::mt19937_64 rng(292);
    for (int draw = 0; draw < 12; ++draw) {
        synth::Scene s;
        s.carrier_hz = std::uniform_real_distribution<double>(17150.0, 17250.0)(rng);
        s.keying.wpm = std::uniform_real_distribution<double>(10.0, 25.0)(rng);
        s.snr_db = std::uniform_real_distribution<double>(0.0, 20.0)(rng);
        s.text = synth::random_message(rng, 8);
        s.seed = rng();
        s.mains_db = draw % 3 == 0 ? -6.0 : -std::numeric_limits<double>::infinity();
        s.neighbours_db = draw % 3 == 1 ? 20.0 : -std::numeric_limits<double>::infinity();
        s.atmospherics_per_s = draw % 2 == 0 ? 8.0 : 0.0;
        if (draw % 4 == 3) {
            s.fading_hz = 0.05;
        }
        const Found found = survey(synth::render(s).samples);
        SCOPED_TRACE(testing::Message()
                     << "draw " << draw << ": " << s.carrier_hz << " Hz, " << s.snr_db << " dB");
        ASSERT_TRUE(found.antenna);
        EXPECT_NEAR(found.antenna->frequency_hz, s.carrier_hz, 3.0);
        EXPECT_FALSE(found.audio) << found.audio->frequency_hz;
    }
}

// Noise alone, pumped by an AGC or struck by atmospherics, mains hum, and a steady carrier:
// nothing is keyed in either band, however long. (A steady carrier beating with a hum line in
// its own bin would rise and fall like keying.)
TEST(KeyedLineSurvey, FindsNothingWhereNothingIsKeyed) {
    synth::Scene noise;
    noise.text = "";
    noise.min_duration_s = 120.0;
    synth::Scene atmospherics = noise;
    atmospherics.atmospherics_per_s = 8.0;
    synth::Scene hum = noise;
    hum.mains_db = 20.0; // relative to a carrier at the default 10 dB in 220 Hz
    hum.min_duration_s = 60.0;
    synth::Scene steady;
    steady.steady_carrier = true;
    steady.snr_db = 30.0;
    steady.lead_s = 0.0; // on from the first sample to the last: never keyed
    steady.tail_s = 0.0;
    steady.min_duration_s = 60.0;
    steady.text = "E";
    for (const synth::Scene &scene : {noise, atmospherics, hum, steady}) {
        for (const bool agc : {false, true}) {
            std::vector<float> samples = synth::render(scene).samples;
            if (agc) {
                test::apply_receiver_agc(samples, RATE, 0.005, 0.4, 0.3);
            }
            const Found found = survey(samples);
            EXPECT_FALSE(found.antenna) << found.antenna->frequency_hz;
            EXPECT_FALSE(found.audio) << found.audio->frequency_hz;
        }
    }
}

// A ten-second call in ten minutes of AGC'd noise: the noise adds nothing, the call is found.
TEST(KeyedLineSurvey, AShortCallInALongRecording) {
    synth::Scene s;
    s.carrier_hz = 612.0;
    s.text = "CQ CQ DE SAQ K";
    s.keying.wpm = 18.0;
    s.snr_db = 6.0;
    s.lead_s = 200.0;
    s.min_duration_s = 600.0;
    std::vector<float> samples = synth::render(s).samples;
    test::apply_receiver_agc(samples, RATE, 0.005, 0.4, 0.3);
    const Found found = survey(samples);
    ASSERT_TRUE(found.audio);
    EXPECT_NEAR(found.audio->frequency_hz, 612.0, 3.0);
    EXPECT_LE(found.audio->keyed_s, 20.0);
}

// Of two keyed senders the stronger is the strongest line; its level is its own, within the
// window's scalloping.
TEST(KeyedLineSurvey, TheStrongerOfTwoSendersAndItsLevel) {
    synth::Scene strong;
    strong.carrier_hz = 840.0;
    strong.text = "VVV DE SAQ SAQ";
    strong.noise_rms = 0.0;
    strong.clean_amplitude = 0.1; // -20 dB
    strong.min_duration_s = 12.0;
    synth::Scene weak = strong;
    weak.carrier_hz = 1390.0;
    weak.text = "TEST TEST TEST";
    weak.clean_amplitude = 0.03;
    std::vector<float> samples = synth::render(strong).samples;
    const std::vector<float> other = synth::render(weak).samples;
    for (std::size_t i = 0; i < std::min(samples.size(), other.size()); ++i) {
        samples[i] += other[i];
    }
    const Found found = survey(samples);
    ASSERT_TRUE(found.audio);
    EXPECT_NEAR(found.audio->frequency_hz, 840.0, 3.0);
    EXPECT_NEAR(found.audio->level_db, -20.0, 1.5);
}

// The blocks it is given in do not matter.
TEST(KeyedLineSurvey, BlocksOfAnySizeGiveTheSame) {
    std::mt19937_64 rng(293);
    const std::vector<float> samples = synth::render(receiver_audio(rng)).samples;
    const Found whole = survey(samples, samples.size());
    ASSERT_TRUE(whole.audio);
    for (const std::size_t block : {1u, 2047u, 4096u, 10000u}) {
        const Found cut = survey(samples, block);
        ASSERT_TRUE(cut.audio);
        EXPECT_EQ(cut.audio->frequency_hz, whole.audio->frequency_hz) << block;
        EXPECT_EQ(cut.audio->strength_db, whole.audio->strength_db) << block;
    }
}

// Stretches taken apart (a survey that passes over the recording between them): each is
// scored on its own, as the recording's last would be, and one too short to tell is dropped.
TEST(KeyedLineSurvey, InterruptedStretchesAreScoredApart) {
    std::mt19937_64 rng(295);
    synth::Scene call = receiver_audio(rng);
    call.lead_s = 0.5;
    call.min_duration_s = 7.0;
    const std::vector<float> keyed = synth::render(call).samples;
    synth::Scene quiet = call;
    quiet.text = "";
    quiet.seed = rng();
    const std::vector<float> noise = synth::render(quiet).samples;

    KeyedLineSurvey alone;
    alone.add(keyed);
    KeyedLineSurvey cut;
    cut.add(keyed);
    cut.interrupt();
    cut.add(noise);
    const std::optional<KeyedLine> expected = alone.strongest(AUDIO_BAND);
    const std::optional<KeyedLine> found = cut.strongest(AUDIO_BAND);
    ASSERT_TRUE(expected);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->frequency_hz, call.carrier_hz, 3.0);
    EXPECT_EQ(found->frequency_hz, expected->frequency_hz);
    EXPECT_EQ(found->strength_db, expected->strength_db);
    EXPECT_EQ(found->keyed_s, expected->keyed_s);

    KeyedLineSurvey brief;
    brief.add(std::span(keyed).first(3 * RATE));
    brief.interrupt();
    brief.add(noise);
    EXPECT_FALSE(brief.strongest(AUDIO_BAND));
}

// Less than five seconds, silence, and NaN samples read as nothing keyed.
TEST(KeyedLineSurvey, TooLittleSilenceOrNotANumberIsNothing) {
    synth::Scene short_call;
    short_call.carrier_hz = 700.0;
    short_call.text = "TEST";
    short_call.snr_db = 30.0;
    EXPECT_FALSE(survey(synth::render(short_call).samples).audio);
    short_call.min_duration_s = 6.0;
    EXPECT_TRUE(survey(synth::render(short_call).samples).audio);
    EXPECT_FALSE(survey(std::vector<float>(1000, 0.5f)).audio);
    EXPECT_FALSE(survey(std::vector<float>(RATE * 5, 0.0f)).audio);
    EXPECT_FALSE(survey(std::vector<float>(RATE * 5, std::nanf(""))).antenna);
}

} // namespace
} // namespace telmir
