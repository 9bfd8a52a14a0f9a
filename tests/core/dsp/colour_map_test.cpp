#include "telmir/core/dsp/colour_map.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/json_fixture.hpp"

namespace telmir {
namespace {

// matplotlib's own 8-bit mapping truncates where ours rounds: one step apart at most.
TEST(ColourMap, MatchesMatplotlibViridis) {
    const auto fixture = test::load_json_fixture("core/viridis.json");
    ASSERT_EQ(fixture["rgb"].size(), VIRIDIS.size());
    for (std::size_t i = 0; i < VIRIDIS.size(); ++i) {
        const auto &rgb = fixture["rgb"][i];
        const int shifts[3] = {16, 8, 0};
        for (int c = 0; c < 3; ++c) {
            const int ours = static_cast<int>((VIRIDIS[i] >> shifts[c]) & 0xffu);
            EXPECT_LE(std::abs(ours - rgb[c].get<int>()), 1) << "entry " << i << " channel " << c;
        }
    }
}

// CIE L* of an sRGB colour, the lightness the eye reads a level from.
double lightness(std::uint32_t rgb) {
    double y = 0.0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; ++c) {
        const double v = static_cast<double>((rgb >> (16 - 8 * c)) & 0xffu) / 255.0;
        y += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return y > 216.0 / 24389.0 ? 116.0 * std::cbrt(y) - 16.0 : y * 24389.0 / 27.0;
}

// A stronger signal never looks darker than a weaker one: lightness rises with every entry
// (to within what 8 bits can hold) and agrees with matplotlib's.
TEST(ColourMap, LightnessRisesWithLevel) {
    const auto fixture = test::load_json_fixture("core/viridis.json");
    for (std::size_t i = 0; i < VIRIDIS.size(); ++i) {
        EXPECT_NEAR(lightness(VIRIDIS[i]), fixture["lightness"][i].get<double>(), 0.5) << i;
        if (i > 0) {
            EXPECT_GT(lightness(VIRIDIS[i]), lightness(VIRIDIS[i - 1]) - 0.05) << "entry " << i;
        }
    }
    EXPECT_GT(lightness(VIRIDIS[255]) - lightness(VIRIDIS[0]), 70.0);
}

} // namespace
} // namespace telmir
