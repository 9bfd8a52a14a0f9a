#include "telmir/core/dsp/spectrum_average.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace telmir {
namespace {

// A spectrum of three bins at the given levels.
Spectrum bins(double a, double b, double c) {
    return {{17000.0, 17005.0, 17010.0}, {a, b, c}};
}

double power(double db) {
    return std::pow(10.0, db / 10.0);
}

// An exponential average is a first-order low-pass: a step from q to p, sampled every dt,
// stands at p + (q - p) exp(-t / tau) after t, whatever dt.
TEST(SpectrumAverage, FollowsAStepAsAFirstOrderLowPass) {
    for (const double dt : {0.05, 0.4}) {
        SpectrumAverage average;
        average.set_time_constant(2.0);
        average.add(bins(-100.0, -100.0, -100.0), dt);
        const int steps = static_cast<int>(std::lround(3.0 / dt));
        for (int i = 0; i < steps; ++i)
            average.add(bins(-40.0, -100.0, -70.0), dt);
        const double t = steps * dt;
        const double expected = power(-40.0) + (power(-100.0) - power(-40.0)) * std::exp(-t / 2.0);
        EXPECT_NEAR(average.levels_db()[0], 10.0 * std::log10(expected), 1e-9) << dt;
        EXPECT_NEAR(average.levels_db()[1], -100.0, 1e-9);
    }
}

// A carrier keyed at half duty averages 3 dB under its key-down level (the noise far below).
TEST(SpectrumAverage, KeyedLineAtHalfDutyReadsThreeDecibelsUnder) {
    SpectrumAverage average;
    average.set_time_constant(5.0);
    for (int i = 0; i < 2000; ++i)
        average.add(bins(-150.0, i % 4 < 2 ? -30.0 : -150.0, -150.0), 0.05);
    EXPECT_NEAR(average.levels_db()[1], -30.0 - 10.0 * std::log10(2.0), 0.2);
}

TEST(SpectrumAverage, WithoutTimeConstantEachSpectrumAsItIs) {
    SpectrumAverage average;
    average.add(bins(-50.0, -60.0, -70.0), 0.05);
    average.add(bins(-80.0, -90.0, -20.0), 0.05);
    EXPECT_EQ(average.levels_db(), (std::vector<double>{-80.0, -90.0, -20.0}));
    EXPECT_TRUE(average.peak_db().empty());
}

TEST(SpectrumAverage, PeakHoldKeepsTheHighestAverage) {
    SpectrumAverage average;
    average.set_peak_hold(true);
    average.add(bins(-50.0, -60.0, -70.0), 0.05);
    average.add(bins(-80.0, -30.0, -70.0), 0.05);
    average.add(bins(-90.0, -90.0, -90.0), 0.05);
    EXPECT_EQ(average.peak_db(), (std::vector<double>{-50.0, -30.0, -70.0}));
    average.set_peak_hold(false);
    EXPECT_TRUE(average.peak_db().empty());
    average.set_peak_hold(true); // starts again from the average now
    EXPECT_EQ(average.peak_db(), average.levels_db());
}

// Another resolution is another spectrum: the average starts afresh from it.
TEST(SpectrumAverage, AnotherResolutionStartsAfresh) {
    SpectrumAverage average;
    average.set_time_constant(10.0);
    average.add(bins(-50.0, -60.0, -70.0), 0.05);
    const Spectrum finer{{17000.0, 17002.5, 17005.0, 17007.5}, {-20.0, -21.0, -22.0, -23.0}};
    average.add(finer, 0.05);
    EXPECT_EQ(average.levels_db(), finer.levels);
    EXPECT_EQ(average.frequencies(), finer.frequencies);
}

// The automatic range puts the noise floor 10 dB or more over the bottom and the strongest
// line under the top, on whole 10 dB, and holds still while the band moves inside it.
TEST(AutoDbRange, FitsTheFloorAndTheStrongestLine) {
    std::vector<double> freqs;
    std::vector<double> levels;
    for (int k = 0; k < 200; ++k) {
        freqs.push_back(16500.0 + 7.0 * k);
        levels.push_back(-97.0 + (k % 3)); // a floor about -96 dB
    }
    levels[100] = -41.0; // a line
    levels[10] = -20.0;  // outside the band asked for
    const auto fitted = AutoDbRange::fitted(levels, freqs, 16600.0, 17900.0);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(*fitted, (DbRange{-110.0, -30.0}));
    // A floor 3 dB higher and a line 4 dB weaker stay inside: nothing moves.
    const DbRange nearby{-100.0, -40.0};
    EXPECT_EQ(AutoDbRange::follow(*fitted, nearby), *fitted);
    // A line 30 dB stronger moves the top.
    EXPECT_EQ(AutoDbRange::follow(*fitted, DbRange{-110.0, 0.0}), (DbRange{-110.0, 0.0}));
    // A flat band still gets MIN_SPAN_DB.
    const std::vector<double> flat(200, -60.0);
    const auto minimal = AutoDbRange::fitted(flat, freqs, 16500.0, 17900.0);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->top_db - minimal->bottom_db, AutoDbRange::MIN_SPAN_DB);
    EXPECT_FALSE(AutoDbRange::fitted(flat, freqs, 20000.0, 21000.0));
}

} // namespace
} // namespace telmir
