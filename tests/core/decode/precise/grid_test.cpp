#include "telmir/core/decode/precise/grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using telmir::fit_slot_grid;

// In-phase evidence per step of random on/off units of `period` steps starting at `phase`,
// amplitude 1 per step, with unit-variance noise scaled by `noise_rms`. With `jitter`, every
// key change moves by a random amount (in units), as a hand would send.
std::vector<double> prefix_of(double period, double phase, double noise_rms, double jitter,
                              std::uint64_t seed, int steps = 1875) {
    std::mt19937_64 rng(seed);
    std::bernoulli_distribution key(0.45);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> changes; // step positions of unit boundaries, drifting with jitter
    double drift = 0.0;
    for (double at = phase - period; at < steps + period; at += period) {
        drift += jitter * period * normal(rng);
        changes.push_back(at + drift);
    }
    std::vector<bool> on(changes.size());
    for (std::size_t i = 0; i < on.size(); ++i) {
        on[i] = key(rng);
    }
    std::vector<double> prefix{0.0};
    std::size_t unit = 0;
    for (int k = 0; k < steps; ++k) {
        const double centre = k + 0.5;
        while (unit + 1 < changes.size() && changes[unit + 1] <= centre) {
            ++unit;
        }
        const double x = (on[unit] ? 1.0 : 0.0) + noise_rms * normal(rng);
        prefix.push_back(prefix.back() + x);
    }
    return prefix;
}

double phase_error(double found, double truth, double period) {
    const double d = std::fmod(found - truth, period);
    return std::min(std::abs(d), period - std::abs(d));
}

TEST(SlotGrid, FindsAMachinesGridFromAWrongSpeedEvenInDeepNoise) {
    struct Case {
        double period, phase, noise_rms, guess;
    };
    // The noise per step of -6 dB in 220 Hz at 14 WPM is about the step amplitude (see the
    // decoder); the guess may be a fifth off.
    for (const Case &c : {Case{10.714, 3.2, 0.2, 10.7}, Case{10.714, 8.1, 1.07, 12.3},
                          Case{6.0, 1.5, 0.5, 5.2}, Case{18.75, 11.0, 1.0, 17.0}}) {
        const std::vector<double> prefix = prefix_of(c.period, c.phase, c.noise_rms, 0.0, 11);
        const auto grid = fit_slot_grid(prefix, c.noise_rms * c.noise_rms, c.guess, 0.2, 81);
        const auto fine = fit_slot_grid(prefix, c.noise_rms * c.noise_rms, grid.period, 0.004, 9);
        EXPECT_NEAR(fine.period, c.period, 0.003 * c.period) << c.period;
        EXPECT_LT(phase_error(fine.phase, c.phase, c.period), 0.1 * c.period) << c.period;
        EXPECT_GT(fine.contrast, 6.0) << c.period;
        EXPECT_GT(fine.sharpness, 0.15) << c.period;
    }
}

TEST(SlotGrid, AHandKeepsToNoGrid) {
    for (std::uint64_t seed : {1U, 2U, 3U}) {
        const std::vector<double> prefix = prefix_of(10.714, 0.0, 0.2, 0.15, seed);
        const auto grid = fit_slot_grid(prefix, 0.04, 10.714, 0.2, 81);
        EXPECT_LT(grid.sharpness, 0.1) << seed;
    }
}

TEST(SlotGrid, NoiseAloneShowsNoContrast) {
    for (std::uint64_t seed : {4U, 5U}) {
        std::mt19937_64 rng(seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> prefix{0.0};
        for (int k = 0; k < 1875; ++k) {
            prefix.push_back(prefix.back() + normal(rng));
        }
        EXPECT_LT(fit_slot_grid(prefix, 1.0, 10.7, 0.2, 81).contrast, 6.0) << seed;
    }
}

TEST(SlotGrid, TooLittleEvidenceGivesNoGrid) {
    EXPECT_EQ(fit_slot_grid(std::vector<double>{0.0}, 1.0, 10.0, 0.1, 9).period, 0.0);
    EXPECT_EQ(fit_slot_grid(std::vector<double>(100, 0.0), 0.0, 10.0, 0.1, 9).period, 0.0);
    EXPECT_EQ(fit_slot_grid(std::vector<double>(100, 0.0), 1.0, 0.5, 0.1, 9).period, 0.0);
}

} // namespace
