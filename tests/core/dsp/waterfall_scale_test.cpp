#include "telmir/core/dsp/waterfall_scale.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace telmir {
namespace {

// A row of noise levels round -90 dB (power exponentially distributed, as in a spectrum)
// with one line `line_db` above the median at index 40.
std::vector<double> noise_row(std::mt19937_64 &rng, double line_db) {
    std::exponential_distribution<double> power(1.0);
    std::vector<double> row(240);
    for (double &level : row) {
        level = -90.0 + 10.0 * std::log10(power(rng));
    }
    row[40] = -90.0 + line_db;
    return row;
}

TEST(WaterfallScale, FloorAtTheMedianAndTopAboveTheStrongestLine) {
    std::mt19937_64 rng(5);
    WaterfallScale scale;
    std::vector<double> row = noise_row(rng, 40.0);
    std::vector<double> sorted = row;
    std::sort(sorted.begin(), sorted.end());
    scale.follow(row);
    ASSERT_TRUE(scale.primed());
    EXPECT_DOUBLE_EQ(scale.floor_db(), (sorted[119] + sorted[120]) / 2.0);
    EXPECT_DOUBLE_EQ(scale.top_db(), row[40] + WaterfallScale::HEADROOM_DB);
    EXPECT_EQ(scale.index(scale.floor_db() - 5.0), 0);
    EXPECT_EQ(scale.index(scale.top_db() + 5.0), 255);
    EXPECT_EQ(scale.index(std::numeric_limits<double>::quiet_NaN()), 0);
    // The line itself is bright, the noise mostly dark.
    EXPECT_GT(scale.index(row[40]), 230);
    EXPECT_LT(scale.index(sorted[200]), 80);
}

// Noise alone is not stretched over the whole map, and the level follows a change of gain.
TEST(WaterfallScale, NoiseStaysLowAndTheLevelFollowsTheGain) {
    std::mt19937_64 rng(6);
    WaterfallScale scale;
    scale.follow(noise_row(rng, 0.0));
    EXPECT_GE(scale.top_db() - scale.floor_db(), WaterfallScale::MIN_SPAN_DB);
    for (int tick = 0; tick < 200; ++tick) {
        std::vector<double> row = noise_row(rng, 0.0);
        for (double &level : row) {
            level += 20.0; // the input gain raised by 20 dB
        }
        scale.follow(row);
    }
    EXPECT_NEAR(scale.floor_db(), -90.0 + 20.0 - 1.6, 1.0); // median of exponential power
}

// A keyed line: the top rises at once with the first mark and sinks only slowly in the gaps.
TEST(WaterfallScale, TopHoldsThroughKeyingGaps) {
    std::mt19937_64 rng(7);
    WaterfallScale scale;
    scale.follow(noise_row(rng, 0.0));
    scale.follow(noise_row(rng, 40.0));
    const double top = scale.top_db();
    EXPECT_GT(top, -90.0 + 40.0);
    for (int tick = 0; tick < 5; ++tick) {
        scale.follow(noise_row(rng, 0.0));
    }
    EXPECT_GT(scale.top_db(), top - 5.0);
    std::vector<double> silent(240, -std::numeric_limits<double>::infinity());
    scale.follow(silent); // digital silence is ignored
    EXPECT_TRUE(std::isfinite(scale.floor_db()));
}

} // namespace
} // namespace telmir
