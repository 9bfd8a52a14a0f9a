#include "tools/synth/synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace telmir::synth;

// Lengths in dots of the marks and of the gaps between them.
void lengths(const std::vector<Mark> &marks, double dot, std::vector<double> &on,
             std::vector<double> &off) {
    for (std::size_t i = 0; i < marks.size(); ++i) {
        on.push_back((marks[i].end_s - marks[i].start_s) / dot);
        if (i > 0) {
            off.push_back((marks[i].start_s - marks[i - 1].end_s) / dot);
        }
    }
}

TEST(Synth, MachineKeyingKeepsExactUnits) {
    std::mt19937_64 rng(1);
    const Keying keying{.wpm = 20.0};
    const std::vector<Mark> marks = key_text("PARIS E", keying, rng, 0.5);
    std::vector<double> on;
    std::vector<double> off;
    lengths(marks, 0.06, on, off);
    // .--. .- .-. .. ... then a word space and .
    const std::vector<double> want_on = {1, 3, 3, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, 1};
    const std::vector<double> want_off = {1, 1, 1, 3, 1, 3, 1, 1, 3, 1, 3, 1, 1, 7};
    ASSERT_EQ(on.size(), want_on.size());
    ASSERT_EQ(off.size(), want_off.size());
    for (std::size_t i = 0; i < on.size(); ++i) {
        EXPECT_NEAR(on[i], want_on[i], 1e-9) << i;
    }
    for (std::size_t i = 0; i < off.size(); ++i) {
        EXPECT_NEAR(off[i], want_off[i], 1e-9) << i;
    }
    EXPECT_DOUBLE_EQ(marks.front().start_s, 0.5);
}

TEST(Synth, HandKeyingScattersAndWeighsAsAsked) {
    std::mt19937_64 rng(2);
    const Keying keying{.wpm = 12.0, .weight = 0.2, .jitter = 0.1};
    const std::vector<Mark> marks = key_text(std::string(400, 'E'), keying, rng, 0.0);
    std::vector<double> on;
    std::vector<double> off;
    lengths(marks, 0.1, on, off);
    double mean = 0.0;
    for (double d : on) {
        mean += d / static_cast<double>(on.size());
    }
    double variance = 0.0;
    for (double d : on) {
        variance += (d - mean) * (d - mean) / static_cast<double>(on.size() - 1);
    }
    EXPECT_NEAR(mean, 1.2, 0.02);                 // a dot plus the weight
    EXPECT_NEAR(std::sqrt(variance), 0.1, 0.015); // the jitter
}

// An operator's spaces stretch, and the pace drifts slowly: the word spaces between single
// letters grow by the stretch, and the slowest and fastest dots of a drift period differ by
// its amplitude either way.
TEST(Synth, OperatorsSpacesStretchAndPaceDrifts) {
    std::mt19937_64 rng(4);
    const Keying stretched{.wpm = 12.0, .gap_stretch = 0.2};
    std::string letters;
    for (int i = 0; i < 300; ++i) {
        letters += "E ";
    }
    std::vector<double> on;
    std::vector<double> off;
    lengths(key_text(letters, stretched, rng, 0.0), 0.1, on, off);
    for (double d : off) {
        ASSERT_NEAR(d, 7.0 * 1.2, 1e-9); // word spaces of a 0.1 s dot, 20 % longer
    }
    const Keying drifting{.wpm = 12.0, .speed_drift = 0.05, .speed_drift_period_s = 40.0};
    const std::vector<Mark> marks = key_text(std::string(2000, 'E'), drifting, rng, 0.0);
    double shortest = 1e9;
    double longest = 0.0;
    for (const Mark &m : marks) {
        shortest = std::min(shortest, m.end_s - m.start_s);
        longest = std::max(longest, m.end_s - m.start_s);
    }
    EXPECT_NEAR(longest / shortest, 1.05 / 0.95, 0.01);
}

// Light hands drawn at random stay within what they stand for, and the messages last about as
// long as asked.
TEST(Synth, LightHandsAndMessagesAreDrawnWithinTheirRanges) {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 50; ++i) {
        Scene scene;
        light_hand(scene, rng);
        EXPECT_GE(scene.keying.jitter, 0.05);
        EXPECT_LE(scene.keying.jitter, 0.15);
        EXPECT_GE(scene.keying.gap_stretch, 0.05);
        EXPECT_LE(scene.keying.gap_stretch, 0.3);
        EXPECT_GE(scene.keying.weight, 0.0);
        EXPECT_LE(scene.keying.weight, 0.1);
        EXPECT_LE(std::abs(scene.carrier_hz - 17200.0), 0.4);
        EXPECT_LE(scene.carrier_drift_hz, 0.3);
        const std::string text = saq_message(rng, 90.0, 14.0);
        EXPECT_EQ(text.rfind("VVV VVV CQ CQ DE SAQ SAQ =", 0), 0U) << text;
        const double seconds = keyed_dots(text) * 1.2 / 14.0;
        EXPECT_GE(seconds, 90.0) << text;
        EXPECT_LE(seconds, 100.0) << text;
    }
    EXPECT_DOUBLE_EQ(keyed_dots("E E"), 1.0 + 7.0 + 1.0);
    EXPECT_DOUBLE_EQ(keyed_dots("TE"), 3.0 + 3.0 + 1.0);
}

TEST(Synth, RefusesWhatCannotBeKeyed) {
    std::mt19937_64 rng(3);
    EXPECT_THROW(key_text("SAQ #", Keying{}, rng, 0.0), std::invalid_argument);
    EXPECT_THROW(key_text("SAQ", Keying{.wpm = 0.0}, rng, 0.0), std::invalid_argument);
    EXPECT_TRUE(morse_code('#').empty());
    EXPECT_EQ(morse_code('Q'), "--.-");
}

// The stated SNR is the carrier's power over the noise power in 220 Hz: measured here by a
// least-squares fit of the carrier to the samples and the variance of what is left.
TEST(Synth, SignalToNoiseRatioIsAsStated) {
    for (double snr : {0.0, 10.0, 20.0}) {
        Scene scene;
        scene.snr_db = snr;
        scene.steady_carrier = true;
        scene.min_duration_s = 10.0;
        scene.seed = 4;
        const Recording rec = render(scene);
        double cc = 0.0, ss = 0.0, cs = 0.0, xc = 0.0, xs = 0.0, xx = 0.0;
        for (std::size_t n = 0; n < rec.samples.size(); ++n) {
            const double w = 2.0 * std::numbers::pi * 17200.0 * static_cast<double>(n) / RATE_HZ;
            const double c = std::cos(w);
            const double s = std::sin(w);
            const auto x = static_cast<double>(rec.samples[n]);
            cc += c * c;
            ss += s * s;
            cs += c * s;
            xc += x * c;
            xs += x * s;
            xx += x * x;
        }
        const double det = cc * ss - cs * cs;
        const double a = (xc * ss - xs * cs) / det;
        const double b = (xs * cc - xc * cs) / det;
        const auto count = static_cast<double>(rec.samples.size());
        const double residual = (xx - a * xc - b * xs) / count;
        const double carrier = 0.5 * (a * a + b * b);
        const double measured = 10.0 * std::log10(carrier / (residual * 220.0 / (RATE_HZ / 2.0)));
        // The fit's own scatter: an amplitude spread of noise_rms * sqrt(2 / N); three of it.
        const double slack = 3.0 * scene.noise_rms * std::sqrt(2.0 / count);
        EXPECT_NEAR(std::sqrt(a * a + b * b), rec.carrier_amplitude, slack) << snr;
        EXPECT_NEAR(measured, snr, 20.0 * std::log10(1.0 + slack / rec.carrier_amplitude)) << snr;
    }
}

TEST(Synth, SameSceneSameSamples) {
    Scene scene;
    scene.text = "CQ DE SAQ";
    scene.atmospherics_per_s = 4.0;
    scene.fading_hz = 0.2;
    scene.seed = 9;
    const Recording a = render(scene);
    const Recording b = render(scene);
    EXPECT_EQ(a.samples, b.samples);
    scene.seed = 10;
    EXPECT_NE(render(scene).samples, a.samples);
}

} // namespace
