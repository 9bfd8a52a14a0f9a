#include "telmir/core/dsp/impulse_blanker.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tools/synth/synth.hpp"

namespace telmir {
namespace {

constexpr double RATE_HZ = 48000.0;
constexpr std::size_t LAG = ImpulseBlanker::LOOKAHEAD;

std::vector<float> carrier_in_noise(std::size_t n, std::mt19937_64 &rng) {
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(
            0.05 * std::sin(2.0 * std::numbers::pi * 17200.0 * static_cast<double>(i) / RATE_HZ) +
            noise(rng));
    }
    return x;
}

std::vector<float> blanked(const std::vector<float> &x, std::size_t block) {
    ImpulseBlanker blanker(RATE_HZ);
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); i += block) {
        const std::size_t n = std::min(block, x.size() - i);
        blanker.process(std::span<const float>(x).subspan(i, n), std::span<float>(y).subspan(i, n));
    }
    return y;
}

// Without impulses the band passes untouched, only LOOKAHEAD samples late.
TEST(ImpulseBlanker, SteadyBandPassesUnchanged) {
    std::mt19937_64 rng(1);
    const std::vector<float> x = carrier_in_noise(48000, rng);
    const std::vector<float> y = blanked(x, 2048);
    for (std::size_t i = LAG; i < x.size(); ++i) {
        ASSERT_EQ(y[i], x[i - LAG]) << "sample " << i;
    }
}

// After digital silence or a near-silent start the level catches up with the band within
// 0.1 s, and from then on the band passes untouched.
TEST(ImpulseBlanker, BandComingUpAfterSilencePassesOnceLearnt) {
    std::mt19937_64 rng(3);
    for (const float start : {0.0f, 1e-6f}) {
        std::vector<float> x(24000, start);
        const std::vector<float> band = carrier_in_noise(48000, rng);
        x.insert(x.end(), band.begin(), band.end());
        const std::vector<float> y = blanked(x, 2048);
        for (std::size_t i = 24000 + 4800 + LAG; i < x.size(); ++i) {
            ASSERT_EQ(y[i], x[i - LAG]) << "start " << start << ", sample " << i;
        }
    }
}

// Impulses far above the noise are silenced, from the fade before them to the hold after
// them, and nothing else is touched; the result does not depend on the block size.
TEST(ImpulseBlanker, SilencesImpulsesWithShortFades) {
    std::mt19937_64 rng(2);
    std::vector<float> x = carrier_in_noise(96000, rng);
    std::uniform_int_distribution<std::size_t> where(4800, 90000);
    std::vector<std::size_t> impulses;
    for (int k = 0; k < 20; ++k) {
        const std::size_t at = where(rng);
        impulses.push_back(at);
        for (std::size_t i = 0; i < 30; ++i) { // a decaying 0.6 ms burst
            x[at + i] += static_cast<float>((i % 2 ? -1.0 : 1.0) * 2.0 *
                                            std::exp(-0.1 * static_cast<double>(i)));
        }
    }
    const std::vector<float> y = blanked(x, 2048);
    const std::vector<float> y_odd = blanked(x, 333);
    EXPECT_EQ(y, y_odd);
    std::vector<bool> near(x.size(), false);
    for (const std::size_t at : impulses) {
        for (std::size_t i = at;
             i < std::min(x.size(), at + 30 + LAG + ImpulseBlanker::HOLD + 2 * LAG); ++i) {
            near[i] = true;
        }
        for (std::size_t i = 0; i < 30; ++i) {
            if (std::fabs(x[at + i]) > 0.5f) {
                EXPECT_EQ(y[at + i + LAG], 0.0f) << "impulse at " << at << " + " << i;
            }
        }
    }
    for (std::size_t i = LAG; i < x.size(); ++i) {
        if (!near[i]) {
            ASSERT_EQ(y[i], x[i - LAG]) << "sample " << i;
        }
    }
}

// Sferics from the generator: the blanked input's crest factor falls to that of the band
// without them, and little of the signal's time is lost.
TEST(ImpulseBlanker, BringsSfericsDownToTheNoise) {
    synth::Scene scene;
    scene.text = "VVV DE SAQ";
    scene.snr_db = 6.0;
    scene.atmospherics_per_s = 8.0;
    scene.seed = 11;
    const synth::Recording rec = synth::render(scene);
    ImpulseBlanker blanker(RATE_HZ);
    std::vector<float> y(rec.samples.size());
    blanker.process(rec.samples, y);
    auto crest = [](const std::vector<float> &v) {
        double peak = 0.0;
        double power = 0.0;
        for (const float s : v) {
            peak = std::max(peak, std::fabs(static_cast<double>(s)));
            power += static_cast<double>(s) * static_cast<double>(s);
        }
        return peak / std::sqrt(power / static_cast<double>(v.size()));
    };
    EXPECT_GT(crest(rec.samples), 12.0);
    EXPECT_LT(crest(y), 6.0);
    EXPECT_LT(static_cast<double>(blanker.blanked()) / static_cast<double>(y.size()), 0.05);
}

} // namespace
} // namespace telmir
