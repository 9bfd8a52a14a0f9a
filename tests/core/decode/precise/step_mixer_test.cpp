#include "telmir/core/decode/precise/step_mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <random>

namespace {

using telmir::FrequencyFollower;
using telmir::Step;
using telmir::StepMixer;
using telmir::StepRing;

constexpr double BASEBAND_HZ = 500.0;

std::complex<float> tone(double hz, double amplitude, std::int64_t n) {
    return std::polar(
        static_cast<float>(amplitude),
        static_cast<float>(2.0 * std::numbers::pi * hz * static_cast<double>(n) / BASEBAND_HZ));
}

TEST(StepMixer, SumsFourSamplesWithTheOffsetTurnedAway) {
    // A tone at the offset becomes a steady sum of four samples; at the receive frequency
    // it turns by the offset instead.
    StepMixer mixer;
    mixer.tune(7.5);
    mixer.restart();
    int made = 0;
    for (std::int64_t n = 0; n < 4000; ++n) {
        const auto y = mixer.push(tone(7.5, 0.5, n));
        ASSERT_EQ(y.has_value(), n % 4 == 3) << n;
        if (y) {
            ++made;
            EXPECT_NEAR(y->real(), 2.0, 1e-3) << n;
            EXPECT_NEAR(y->imag(), 0.0, 1e-3) << n;
        }
    }
    EXPECT_EQ(made, 1000);
    EXPECT_DOUBLE_EQ(mixer.offset_hz(), 7.5);
}

TEST(StepMixer, RestartDropsAPartialStep) {
    StepMixer mixer;
    mixer.tune(0.0);
    mixer.restart();
    EXPECT_FALSE(mixer.push({1.0F, 0.0F}));
    EXPECT_FALSE(mixer.push({1.0F, 0.0F}));
    mixer.restart();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(mixer.push({1.0F, 0.0F}));
    }
    const auto y = mixer.push({1.0F, 0.0F});
    ASSERT_TRUE(y);
    EXPECT_FLOAT_EQ(y->real(), 4.0F);
}

// Marked steps of a carrier left `residual_hz` off, every other half second keyed, in noise.
StepRing keyed_steps(double residual_hz, double noise, std::int64_t count) {
    StepRing steps;
    steps.restart(100);
    std::mt19937_64 rng(3);
    std::normal_distribution<double> gauss(0.0, noise);
    for (std::int64_t k = 0; k < count; ++k) {
        const bool on = (k / 60) % 2 == 0;
        const double phase = 2.0 * std::numbers::pi * residual_hz * static_cast<double>(k) * 0.008;
        const std::complex<double> y =
            (on ? std::polar(1.0, phase) : 0.0) + std::complex<double>(gauss(rng), gauss(rng));
        steps.append(std::complex<float>(y));
        Step &s = steps[steps.end() - 1];
        const Step *before = steps.before(steps.end() - 1);
        s.sum_marked = (before ? before->sum_marked : 0.0) + (on ? y : 0.0);
        s.count_marked = (before ? before->count_marked : 0.0) + (on ? 1.0 : 0.0);
        s.sum_marked_at = (before ? before->sum_marked_at : 0.0) +
                          (on ? static_cast<double>(steps.end() - 1) : 0.0);
    }
    return steps;
}

// For a clear carrier the windows lie half a second apart, and the turn between their marks'
// centres tells the residual (within half a hertz wherever the marks lie in them): the
// follower moves two fifths of the way to it, and the drift it mixes with from then on the same
// way, by a share. For a weak one (no strength known) they lie a second apart, and it moves half
// way without learning a drift.
TEST(FrequencyFollower, MovesPartWayToTheResidualOffset) {
    struct Case {
        double step_snr;
        double gain;
        bool drift;
    };
    for (const Case c : {Case{20.0, 0.4, true}, Case{0.0, 0.5, false}}) {
        for (double residual : {-0.45, -0.4, -0.2, 0.05, 0.3, 0.45}) {
            SCOPED_TRACE(residual);
            const StepRing steps = keyed_steps(residual, 0.1, 500);
            FrequencyFollower follower;
            follower.restart(steps.first());
            const auto correction = follower.correction(steps, steps.end() - 1, 0.1, c.step_snr);
            ASSERT_TRUE(correction) << c.step_snr;
            EXPECT_NEAR(correction->offset_hz, c.gain * residual, 0.02) << c.step_snr;
            EXPECT_EQ(correction->rate_hz_per_s * residual > 0.0, c.drift) << c.step_snr;
            EXPECT_FALSE(correction->jump);
            // Not again until another window has passed.
            EXPECT_FALSE(follower.correction(steps, steps.end() - 1, 0.1, c.step_snr));
        }
    }
}

TEST(FrequencyFollower, StaysWhereTheCarrierCannotBeMeasured) {
    const StepRing clear = keyed_steps(0.5, 0.1, 400);
    FrequencyFollower follower;
    follower.restart(clear.first());
    // Too few steps since the start, no noise estimate yet, a carrier buried in noise.
    EXPECT_FALSE(follower.correction(clear, clear.first() + 100, 0.1));
    EXPECT_FALSE(follower.correction(clear, clear.end() - 1, 0.0));
    const StepRing buried = keyed_steps(0.5, 10.0, 400);
    FrequencyFollower other;
    other.restart(buried.first());
    EXPECT_FALSE(other.correction(buried, buried.end() - 1, 10.0));
}

} // namespace
