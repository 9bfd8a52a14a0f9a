/*
 * Runs MonitorNoiseReducer on synthetic 48 kHz signals and checks its output against a NumPy
 * reference, against its own input and against other runs of itself. The reducer carries history
 * from one call to the next, so each comparison between runs starts from fresh or reset objects.
 * Those comparisons are exact, while the NumPy reference and the delay measurement have
 * tolerances. A reset or a change of level starts the stream over; setting the level it already
 * has does not.
 */
#include "telmir/core/dsp/noise_reduction.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using telmir::MonitorNoiseReducer;

// The input of the NumPy reference (tests/fixtures/scripts/make_monitor_fixtures.py): a 700 Hz tone
// keyed on for samples 300..1299 in deterministic wideband noise.
std::vector<float> reference_input(std::size_t length) {
    // The stored outputs were computed from this signal, so the formula has to stay the same as
    // the script's.
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double noise = static_cast<double>((n * 7919) % 257) / 128.0 - 1.0;
        const double key = (n >= 300 && n < 1300) ? 1.0 : 0.0;
        const double tone =
            0.25 * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(n) / 48000.0) *
            key;
        // The sum is made in double and rounded to float once; rounding the terms separately could
        // change the last bits of the input.
        x[n] = static_cast<float>(tone + 0.08 * noise);
    }
    return x;
}

// A tone in random noise, long enough for the smoothed spectrum to settle.
std::vector<float> tone_in_noise(std::size_t length, double frequency_hz, double noise_rms,
                                 unsigned seed = 7) {
    // The fixed seed repeats the same noise on each run, but std::normal_distribution may give
    // other values with another standard library. Tests using this signal therefore compare runs
    // with each other or use bounds, not stored numbers.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noise_rms);
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / 48000.0;
        x[n] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * frequency_hz * t) +
                                  noise(rng));
    }
    return x;
}

// Feeds `x` in consecutive blocks of the given sizes (the last one takes the rest).
std::vector<float> process_in_blocks(MonitorNoiseReducer &nr, const std::vector<float> &x,
                                     const std::vector<std::size_t> &sizes) {
    std::vector<float> out;
    std::size_t at = 0;
    // The loop ends when the input is used up, not the list: sizes {384, 384, 1} on 120000 samples
    // leave a fourth block of 119231. A zero size moves on to the next entry without consuming
    // input.
    for (std::size_t i = 0; at < x.size(); ++i) {
        const std::size_t n = i < sizes.size() ? std::min(sizes[i], x.size() - at) : x.size() - at;
        const auto part = nr.process(std::span(x).subspan(at, n));
        // Each call must return as many samples as it was given, even while the reducer is still
        // filling its history.
        EXPECT_EQ(part.size(), n);
        out.insert(out.end(), part.begin(), part.end());
        at += n;
    }
    return out;
}

TEST(MonitorNoiseReducer, MatchesNumpyReferenceAtEveryLevel) {
    std::ifstream in(TELMIR_FIXTURES "/core/noise_reduction.json");
    const auto fixture = nlohmann::json::parse(in);
    const auto x = reference_input(fixture["length"].get<std::size_t>());
    for (int level = 1; level <= 3; ++level) {
        // JSON object keys are strings, so the outputs are stored under "1", "2" and "3".
        const auto expected = fixture["output"][std::to_string(level)].get<std::vector<float>>();
        MonitorNoiseReducer nr(level);
        const auto out = nr.process(x);
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_NEAR(out[i], expected[i], 1e-6F) << "level " << level << " sample " << i;
        }
    }
}

TEST(MonitorNoiseReducer, OutputDoesNotDependOnBlockCuts) {
    const auto x = tone_in_noise(120000, 700.0, 0.05);
    MonitorNoiseReducer whole(2);
    const auto expected = whole.process(x);
    ASSERT_EQ(expected.size(), x.size());

    std::vector<std::vector<std::size_t>> cuts = {
        {1, 383, 2048, 100000}, {384, 384, 1}, {2048}, {1152, 1, 1, 1, 383, 385}};
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> size(0, 5000);
    // 200 sizes averaging 2500 come to about 500000 samples, well over the 120000 of the input, so
    // the random cuts can be expected to reach its end.
    std::vector<std::size_t> random_cuts(200);
    for (auto &s : random_cuts) {
        s = size(rng); // zero-length blocks included
    }
    cuts.push_back(random_cuts);
    for (const auto &sizes : cuts) {
        MonitorNoiseReducer nr(2);
        EXPECT_EQ(process_in_blocks(nr, x, sizes), expected) << "first cut " << sizes.front();
    }
}

TEST(MonitorNoiseReducer, DelaysASteadyToneByExactlyLatency) {
    // A tone far above the noise keeps a gain close to 1, so once settled the output is the
    // input moved by exactly `latency` samples; one sample either way is a visible error.
    const auto x = tone_in_noise(48000, 750.0, 0.001);
    MonitorNoiseReducer nr(3);
    const auto y = nr.process(x);
    // Takes the worst difference between the input and the output `lag` samples later. The first
    // 24000 samples, half a second, are left out so that the gain can settle.
    const auto error_at_lag = [&](std::size_t lag) {
        double worst = 0.0;
        for (std::size_t n = 24000; n + lag < y.size(); ++n) {
            worst = std::max(worst,
                             std::abs(static_cast<double>(y[n + lag]) - static_cast<double>(x[n])));
        }
        return worst;
    };
    EXPECT_LT(error_at_lag(MonitorNoiseReducer::LATENCY), 0.01);
    // At 750 Hz a period is 64 samples, so a shift of one sample changes a 0.25 tone by up to 0.5
    // * sin(pi / 64), about 0.0245. That lies above this limit and well above the 0.01 allowed at
    // the right lag.
    EXPECT_GT(error_at_lag(MonitorNoiseReducer::LATENCY - 1), 0.02);
    EXPECT_GT(error_at_lag(MonitorNoiseReducer::LATENCY + 1), 0.02);
}

TEST(MonitorNoiseReducer, StartsWithOneHopOfZerosAfterEveryReset) {
    const auto x = tone_in_noise(3000, 700.0, 0.1);
    for (int level = 1; level <= 3; ++level) {
        MonitorNoiseReducer nr(level);
        auto out = nr.process(x);
        // The input has noise from its first sample, so these zeros come from the reducer and not
        // from a silent start.
        for (std::size_t i = 0; i < MonitorNoiseReducer::HOP; ++i) {
            ASSERT_EQ(out[i], 0.0F) << "level " << level << " sample " << i;
        }
        // An outside reset starts over exactly like a new reducer.
        nr.reset();
        EXPECT_EQ(nr.process(x), MonitorNoiseReducer(level).process(x));
    }
}

TEST(MonitorNoiseReducer, LevelZeroPassesTheInputThroughUnchanged) {
    const auto x = tone_in_noise(5000, 700.0, 0.2);
    MonitorNoiseReducer nr;
    EXPECT_EQ(nr.level(), 0);
    EXPECT_EQ(nr.process(x), x);
    // Switching off drops whatever was buffered and plays the input at once.
    nr.set_level(2);
    // The output is dropped; this call is there to leave samples in the history that must not
    // appear after the switch to level 0.
    nr.process(x);
    nr.set_level(0);
    EXPECT_EQ(nr.process(x), x);
}

TEST(MonitorNoiseReducer, LevelIsClampedAndTruncated) {
    // Fractions are cut, not rounded, so 2.9 gives 2 and 0.99 switches the reduction off. The
    // infinities require limiting before the conversion to int, which is undefined for values out
    // of range.
    const std::pair<double, int> cases[] = {
        {2.9, 2},
        {7.0, 3},
        {-2.0, 0},
        {5.0, 3},
        {-1.0, 0},
        {0.99, 0},
        {1.0, 1},
        {3.0, 3},
        {std::numeric_limits<double>::infinity(), 3},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto &[requested, expected] : cases) {
        MonitorNoiseReducer nr(1);
        nr.set_level(requested);
        EXPECT_EQ(nr.level(), expected) << requested;
        EXPECT_EQ(MonitorNoiseReducer(requested).level(), expected) << requested;
    }
    MonitorNoiseReducer nr(1);
    // NaN has no place in the range, so it is refused, and the level set before must survive the
    // throw.
    EXPECT_THROW(nr.set_level(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_EQ(nr.level(), 1);
}

TEST(MonitorNoiseReducer, SameLevelKeepsTheStreamGoing) {
    const auto x = tone_in_noise(6000, 700.0, 0.1);
    MonitorNoiseReducer reference(2);
    const auto expected = reference.process(x);

    MonitorNoiseReducer nr(2);
    auto out = nr.process(std::span(x).first(2500));
    nr.set_level(2.7); // truncates to the current level: no reset, no gap
    const auto rest = nr.process(std::span(x).subspan(2500));
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, expected);

    // A different level restarts from an empty history.
    nr.set_level(3);
    const auto after = nr.process(x);
    EXPECT_EQ(after, MonitorNoiseReducer(3).process(x));
}

TEST(MonitorNoiseReducer, SilenceStaysSilentAndEmptyBlocksChangeNothing) {
    MonitorNoiseReducer nr(3);
    const std::vector<float> zeros(10000, 0.0F);
    const auto out = nr.process(zeros);
    EXPECT_EQ(out, zeros); // no NaN from a zero power spectrum, no leftovers

    const auto x = tone_in_noise(4000, 700.0, 0.1);
    MonitorNoiseReducer plain(1);
    const auto expected = plain.process(x);
    MonitorNoiseReducer with_empty(1);
    // Empty blocks come both before the first sample and in the middle of the stream, since either
    // could disturb the history.
    EXPECT_TRUE(with_empty.process({}).empty());
    auto got = with_empty.process(std::span(x).first(1000));
    EXPECT_TRUE(with_empty.process({}).empty());
    const auto rest = with_empty.process(std::span(x).subspan(1000));
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
}

} // namespace

// The form writing into caller storage gives what the vector form returns, block for block, and
// refuses storage of another length.
TEST(MonitorNoiseReducer, SpanFormMatchesTheVectorForm) {
    const std::vector<float> x = tone_in_noise(12000, 700.0, 0.05);
    for (int level = 0; level <= 3; ++level) {
        // Two reducers are needed because each call advances the history; one object would see
        // every block twice.
        MonitorNoiseReducer by_vector(level);
        MonitorNoiseReducer by_span(level);
        std::vector<float> out(2048);
        // The block sizes run 1, 8, 57, 400, 753 and so on, staying within 1..2048 so that each
        // fits `out`. The position advances by the old size before the next one is worked out.
        for (std::size_t at = 0, n = 1; at < x.size(); at += n, n = (n * 7) % 2048 + 1) {
            n = std::min(n, x.size() - at);
            const auto part = std::span(x).subspan(at, n);
            by_span.process(part, std::span(out).first(n));
            const std::vector<float> expected = by_vector.process(part);
            // Just the first n samples are compared; the rest of `out` may hold values from an
            // earlier, longer block.
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << level;
        }
    }
    MonitorNoiseReducer nr(1);
    std::vector<float> short_out(10);
    EXPECT_THROW(nr.process(std::span(x).first(11), short_out), std::invalid_argument);
}
