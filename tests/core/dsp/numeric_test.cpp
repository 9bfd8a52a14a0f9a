/*
 * Checks the DSP core's numeric helpers: percentiles, a seven-point running median, Hann windows
 * and half-to-even rounding. Three tests compare whole arrays with reference values, each parsing
 * the same JSON fixture afresh, so the tests share no state and can run in any order. They first
 * assert that their section has cases, since a loop over none would pass unnoticed. The others use
 * small inputs whose answers can be worked out by hand.
 */
#include "telmir/core/dsp/numeric.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// Reference values from NumPy/SciPy: tests/fixtures/scripts/make_monitor_fixtures.py.
nlohmann::json numeric_fixture() {
    // The macro must expand to a string literal, as it is joined to the path at compile time. If
    // the file cannot be opened, parse throws and the calling test fails.
    std::ifstream in(TELMIR_FIXTURES "/core/numeric.json");
    return nlohmann::json::parse(in);
}

TEST(Numeric, PercentileMatchesNumpyLinear) {
    const auto fixture = numeric_fixture();
    ASSERT_FALSE(fixture["percentile"].empty());
    for (const auto &c : fixture["percentile"]) {
        const auto values = c["values"].get<std::vector<double>>();
        const auto percents = c["percents"].get<std::vector<double>>();
        const auto expected = c["expected"].get<std::vector<double>>();
        for (std::size_t i = 0; i < percents.size(); ++i) {
            // The tolerance is relative, so an expected value of 0 must be matched exactly.
            EXPECT_NEAR(telmir::percentile(values, percents[i]), expected[i],
                        1e-15 * std::abs(expected[i]))
                << "n=" << values.size() << " percent=" << percents[i];
        }
    }
}

TEST(Numeric, PercentileInterpolatesBetweenNeighbours) {
    // Position 0.7 * 3 = 2.1 in {1, 2, 3, 4} (given unsorted): 3 + 0.1 * (4 - 3).
    std::vector<double> values{4.0, 1.0, 3.0, 2.0};
    EXPECT_NEAR(telmir::percentile_in_place(values, 70.0), 3.1, 1e-15);
    // Ties and a constant block.
    EXPECT_EQ(telmir::percentile(std::vector<double>{5.0, 5.0, 5.0}, 70.0), 5.0);
}

TEST(Numeric, PercentileRejectsEmptyInputAndBadPercent) {
    std::vector<double> empty;
    EXPECT_THROW(telmir::percentile_in_place(empty, 70.0), std::invalid_argument);
    std::vector<double> one{1.0};
    // NaN needs its own case: it compares false with both limits, so a check for below 0 or above
    // 100 would let it through.
    for (double bad : {-1.0, 100.5, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(telmir::percentile(one, bad), std::invalid_argument) << bad;
    }
}

TEST(Numeric, PercentileOrdersNanAboveNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ten values, NaN the largest: the 70th percentile (position 6.3) lies among the numbers.
    std::vector<double> values{nan, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    // Sorted index 6 holds 7 and index 7 holds 8, so 7 + 0.3 * (8 - 7) = 7.3.
    EXPECT_NEAR(telmir::percentile(values, 70.0), 7.3, 1e-12);
    EXPECT_TRUE(std::isnan(telmir::percentile(values, 100.0)));
}

TEST(Numeric, RunningMedian7MatchesScipyNearestEdges) {
    const auto fixture = numeric_fixture();
    ASSERT_FALSE(fixture["median7"].empty());
    for (const auto &c : fixture["median7"]) {
        const auto values = c["values"].get<std::vector<double>>();
        const auto expected = c["expected"].get<std::vector<double>>();
        std::vector<double> out(values.size());
        telmir::running_median7(values, out);
        // Exact equality is fair here: a median of seven is one of the inputs, with no arithmetic
        // to round.
        EXPECT_EQ(out, expected) << "n=" << values.size();
    }
}

TEST(Numeric, RunningMedian7SelectsTheMiddleOfEveryZeroOneInput) {
    // A compare-exchange selection that is right for all 128 inputs of zeros and ones is
    // right for every input (the zero-one principle).
    for (unsigned bits = 0; bits < 128; ++bits) {
        std::vector<double> values(7);
        int ones = 0;
        for (std::size_t i = 0; i < 7; ++i) {
            values[i] = (bits >> i) & 1U;
            ones += static_cast<int>((bits >> i) & 1U);
        }
        std::vector<double> out(7);
        telmir::running_median7(values, out);
        // Only out[3] has its whole window, three values either side, inside the input. With four
        // ones (bits = 15) the fourth smallest is 1; with three (bits = 7) it is 0.
        EXPECT_EQ(out[3], ones >= 4 ? 1.0 : 0.0) << bits;
    }
}

TEST(Numeric, HannWindowsMatchScipy) {
    const auto fixture = numeric_fixture();
    ASSERT_FALSE(fixture["hann"].empty());
    for (const auto &c : fixture["hann"]) {
        const auto n = c["n"].get<std::size_t>();
        const auto symmetric = c["symmetric"].get<std::vector<double>>();
        const auto periodic = c["periodic"].get<std::vector<double>>();
        const auto sym = telmir::hann_symmetric(n);
        const auto per = telmir::hann_periodic(n);
        // These sizes are asserted because the loop below indexes both windows up to n.
        ASSERT_EQ(sym.size(), n);
        ASSERT_EQ(per.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(sym[i], symmetric[i], 1e-15) << "n=" << n << " i=" << i;
            EXPECT_NEAR(per[i], periodic[i], 1e-15) << "n=" << n << " i=" << i;
        }
    }
}

TEST(Numeric, RoundHalfEven) {
    // Halves are exact in binary, so these are true ties; std::round would give 3 for 2.5.
    const std::pair<double, double> cases[] = {
        {0.5, 0.0},    {1.5, 2.0},    {2.5, 2.0},       {-2.5, -2.0},
        {2.4999, 2.0}, {2.5001, 3.0}, {4320.0, 4320.0},
    };
    for (const auto &[x, expected] : cases) {
        EXPECT_EQ(telmir::round_half_even(x), expected) << x;
    }
}

} // namespace
