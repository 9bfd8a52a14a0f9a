#include "telmir/core/decode/precise/search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Baseband at 500 Hz: a carrier at `offset_hz` keyed with random dots and dashes, or steady.
std::vector<std::complex<float>> baseband(double offset_hz, bool keyed, double snr_db) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::bernoulli_distribution coin(0.5);
    const double noise = std::sqrt(500.0 / (220.0 * std::pow(10.0, snr_db / 10.0)));
    std::vector<std::complex<float>> z;
    bool on = true;
    int left = 0;
    for (int n = 0; n < 500 * 30; ++n) {
        if (left-- <= 0) {
            on = !on;
            left = (coin(rng) ? 1 : 3) * 43; // 14 WPM dots and dashes
        }
        const double a = (keyed ? (on ? 1.0 : 0.0) : 1.0);
        const std::complex<double> carrier = std::polar(a, TWO_PI * offset_hz * n / 500.0);
        z.emplace_back(carrier +
                       noise * std::complex<double>(normal(rng), normal(rng)) / std::sqrt(2.0));
    }
    return z;
}

TEST(KeyingFinder, FindsKeyingNotToneOrNoise) {
    telmir::KeyingFinder keyed;
    for (auto z : baseband(23.0, true, 6.0)) {
        keyed.push(z);
    }
    EXPECT_GT(keyed.best_z(), 8.0);
    EXPECT_NEAR(keyed.best_offset_hz(), 23.0, 0.5);
    EXPECT_GT(keyed.z_at(23.0), 8.0);

    telmir::KeyingFinder steady;
    for (auto z : baseband(-10.0, false, 20.0)) {
        steady.push(z);
    }
    EXPECT_LT(steady.best_z(), 5.0);

    telmir::KeyingFinder noise;
    for (auto z : baseband(0.0, false, -100.0)) {
        noise.push(z);
    }
    EXPECT_LT(noise.best_z(), 5.0);
}

} // namespace
