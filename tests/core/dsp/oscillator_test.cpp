// The mixer's oscillators. Reference values (tests/fixtures/filters/oscillator.json) come from
// the phase reduced exactly in integers, made by tests/fixtures/scripts/make_filter_fixtures.py.
#include "telmir/core/dsp/oscillator.hpp"
#include "tests/support/json_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace telmir {
namespace {

constexpr int RATE = 48000;

// Compared with the C library's cosine of the same argument, from the start to weeks of
// running (past ten days the oscillator hands over to the library), for both signs of the
// difference frequency, with lengths that are not a multiple of the vector width.
TEST(LocalOscillator, AgreesWithLibraryCosineAtAnyTime) {
    const std::int64_t hour = std::int64_t{RATE} * 3600;
    const std::int64_t starts[] = {
        0, 1, 1'000'003, hour, 24 * hour, 9 * 24 * hour, 10 * 24 * hour + 12345, 30 * 24 * hour};
    const double frequencies[] = {16500.0 - 700.0, 17900.0 - 400.0, 17200.0 - 700.25,
                                  16500.0 - 20000.0};
    std::vector<double> out(1027);
    for (const double hz : frequencies) {
        const double omega = (2.0 * std::numbers::pi) * hz;
        for (const std::int64_t first : starts) {
            local_oscillator(omega, RATE, first, out);
            double worst = 0.0;
            for (std::size_t k = 0; k < out.size(); ++k) {
                const double t = static_cast<double>(first + static_cast<std::int64_t>(k)) / RATE;
                worst = std::max(worst, std::abs(out[k] - std::cos(omega * t)));
            }
            EXPECT_LT(worst, 2e-15) << hz << " Hz from sample " << first;
        }
    }
}

// The table reads the cosine of the exact phase at any time: from the start, across the end
// of a period, and after an hour and 30 days of running, where the phase taken from the time
// in double precision is off by 1e-7 and 3e-5 rad.
TEST(PeriodicOscillator, ReadsTheCosineOfTheExactPhaseAtAnyTime) {
    const nlohmann::json fixture = test::load_json_fixture("filters/oscillator.json");
    ASSERT_EQ(fixture["rate_hz"].get<int>(), RATE);
    for (const auto &run : fixture["runs"]) {
        const auto hz = run["hz"].get<double>();
        const auto first = run["first"].get<std::int64_t>();
        SCOPED_TRACE(testing::Message() << hz << " Hz from sample " << first);
        const auto expected = run["values"].get<std::vector<double>>();
        const auto oscillator = PeriodicOscillator::make(hz, RATE);
        ASSERT_TRUE(oscillator.has_value());
        const std::span<const double> values = oscillator->values(first, expected.size());
        ASSERT_EQ(values.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_NEAR(values[k], expected[k], 3e-16) << "sample " << first + k;
        }
    }
}

TEST(PeriodicOscillator, RepeatsAfterTheRateOverTheCommonDivisor) {
    const struct {
        double hz;
        std::size_t period;
    } cases[] = {{16500.0, 32},  {16501.0, 48000}, {17200.0 - 820.0, 800}, {0.0, 1},
                 {-1300.0, 480}, {48000.0, 1},     {96001.0, 48000}};
    for (const auto &c : cases) {
        const auto oscillator = PeriodicOscillator::make(c.hz, RATE);
        ASSERT_TRUE(oscillator.has_value()) << c.hz;
        EXPECT_EQ(oscillator->period(), c.period) << c.hz;
        // The longest stretch at the end of a period comes round to its start.
        const std::int64_t last = static_cast<std::int64_t>(c.period) - 1;
        const std::span<const double> run = oscillator->values(last, PeriodicOscillator::RUN);
        const std::span<const double> start = oscillator->values(0, PeriodicOscillator::RUN - 1);
        EXPECT_TRUE(std::equal(start.begin(), start.end(), run.begin() + 1)) << c.hz;
    }
}

// Only whole hertz at a whole-numbered rate repeats; anything else is left to the computed
// oscillator.
TEST(PeriodicOscillator, NotMadeForFrequenciesThatDoNotRepeatSoon) {
    const struct {
        double hz;
        double rate;
    } cases[] = {
        {16500.25, RATE},     {16500.0, 48000.5}, {16500.0, 0.0}, {16500.0, -48000.0},
        {std::nan(""), RATE}, {1e300, RATE},      {1.0, 1e6}}; // a period of a million samples
    for (const auto &c : cases) {
        EXPECT_FALSE(PeriodicOscillator::make(c.hz, c.rate).has_value())
            << c.hz << " Hz at " << c.rate;
    }
}

} // namespace
} // namespace telmir
