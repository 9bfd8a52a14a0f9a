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

// A receiver's filter shapes its noise into a bump as wide as the filter (here two resonators
// 30 Hz above the receive frequency, each about 80 Hz wide): the sidebands of every candidate
// on it stood above the band's median, and coloured noise alone opened the squelch (1299
// characters in 30 minutes of it). Only a keyed carrier has a line among such sidebands.
TEST(KeyingFinder, TakesNoFilteredNoiseForKeying) {
    auto coloured = [](const std::vector<std::complex<float>> &in) {
        const std::complex<double> pole = std::polar(0.5, TWO_PI * 30.0 / 500.0);
        std::complex<double> a = 0.0;
        std::complex<double> b = 0.0;
        std::vector<std::complex<float>> out;
        for (std::complex<float> z : in) {
            a = std::complex<double>(z) + pole * a;
            b = a + pole * b;
            out.emplace_back(b);
        }
        return out;
    };
    telmir::KeyingFinder noise;
    for (auto z : coloured(baseband(0.0, false, -100.0))) {
        noise.push(z);
    }
    EXPECT_LT(noise.best_z(), 5.0);

    // A keyed carrier in the same noise is still found, about 6 dB over the noise at its
    // frequency (the white noise of -100 dB scaled to -28 dB, and raised 16 times in power at
    // the resonators' peak).
    std::vector<std::complex<float>> both = coloured(baseband(0.0, false, -100.0));
    const std::vector<std::complex<float>> keyed = baseband(23.0, true, 300.0);
    for (std::size_t n = 0; n < both.size(); ++n) {
        both[n] = both[n] * 1.25e-6F + keyed[n];
    }
    telmir::KeyingFinder found;
    for (auto z : both) {
        found.push(z);
    }
    EXPECT_GT(found.best_z(), 8.0);
    EXPECT_NEAR(found.best_offset_hz(), 23.0, 0.5);
}

} // namespace
