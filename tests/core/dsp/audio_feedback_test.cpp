#include "telmir/core/dsp/audio_feedback.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace {

TEST(OutputChime, MatchesNumpyReference) {
    // Every third sample of the sound computed in NumPy
    // (tests/fixtures/scripts/make_monitor_fixtures.py).
    std::ifstream in(TELMIR_FIXTURES "/core/output_chime.json");
    const auto fixture = nlohmann::json::parse(in);
    const auto chime = telmir::output_chime(fixture["rate"].get<int>());
    ASSERT_EQ(chime.size(), fixture["length"].get<std::size_t>());
    const auto stride = fixture["stride"].get<std::size_t>();
    const auto expected = fixture["samples"].get<std::vector<float>>();
    ASSERT_EQ(expected.size(), (chime.size() + stride - 1) / stride);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(chime[i * stride], expected[i], 1e-7F) << "sample " << i * stride;
    }
}

TEST(OutputChime, TwoNotesBoundedAndStartingAndEndingAtZero) {
    const auto chime = telmir::output_chime();
    ASSERT_EQ(chime.size(), 11520u); // 4320 + 7200 samples, 240 ms
    const auto peak = std::abs(*std::max_element(
        chime.begin(), chime.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
    EXPECT_LE(peak, 0.22F);
    EXPECT_GT(peak, 0.21F);
    for (std::size_t edge : {0u, 4319u, 4320u, 11519u}) {
        EXPECT_EQ(chime[edge], 0.0F) << edge;
    }
    // The fade lasts 384 samples: the sample after it is no longer attenuated, the one
    // inside it is.
    const double w = 2.0 * 3.14159265358979323846 * 880.0 / 48000.0;
    EXPECT_NEAR(chime[500], 0.22 * std::sin(w * 500.0), 1e-7);
    EXPECT_LT(std::abs(chime[310]), 0.22 * std::abs(std::sin(w * 310.0)) - 1e-3);
}

TEST(OutputChime, FollowsTheRateAndRejectsANonPositiveOne) {
    // 44 100 Hz: 3969 + 6615 samples (rate x duration, halves to even).
    EXPECT_EQ(telmir::output_chime(44100).size(), 3969u + 6615u);
    // 150 Hz: 13.5 rounds up to 14 and 22.5 down to 22 (halves to even); the fades shrink
    // to a single point, which is still zero.
    const auto tiny = telmir::output_chime(150);
    ASSERT_EQ(tiny.size(), 14u + 22u);
    for (std::size_t edge : {0u, 13u, 14u, 35u}) {
        EXPECT_EQ(tiny[edge], 0.0F) << edge;
    }
    EXPECT_NE(tiny[1], 0.0F);
    EXPECT_THROW(telmir::output_chime(0), std::invalid_argument);
    EXPECT_THROW(telmir::output_chime(-48000), std::invalid_argument);
}

} // namespace
