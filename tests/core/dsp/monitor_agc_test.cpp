#include "telmir/core/dsp/monitor_agc.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace telmir {
namespace {

constexpr double RATE_HZ = 48000.0;

double db(double x) {
    return 20.0 * std::log10(x);
}

std::vector<float> tone(double amplitude, double seconds, double hz = 700.0) {
    std::vector<float> x(static_cast<std::size_t>(seconds * RATE_HZ));
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / RATE_HZ));
    }
    return x;
}

double peak(std::span<const float> x) {
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

void run(MonitorAgc &agc, std::vector<float> &x) {
    for (std::size_t i = 0; i < x.size(); i += 2048)
        agc.process(std::span<float>(x).subspan(i, std::min<std::size_t>(2048, x.size() - i)));
}

// A steady tone at any level from 66 dB under full scale to near it comes out at the target
// within 50 ms, and stays there.
TEST(MonitorAgc, BringsASteadyToneToTheTargetWhateverItsLevel) {
    for (const double amplitude : {5e-4, 3e-3, 0.03, 0.25, 0.8}) {
        SCOPED_TRACE(amplitude);
        MonitorAgc agc(RATE_HZ);
        std::vector<float> x = tone(amplitude, 1.0);
        run(agc, x);
        const std::size_t settled = static_cast<std::size_t>(0.05 * RATE_HZ);
        EXPECT_NEAR(db(peak(std::span<const float>(x).subspan(settled))), db(MonitorAgc::TARGET),
                    0.5);
        EXPECT_LE(peak(x), MonitorAgc::LIMIT);
    }
}

// Key-up gaps shorter than the hang keep the gain, so the noise between marks does not rise;
// after a long pause the gain climbs at about RELEASE_DB_S, never beyond MAX_GAIN_DB.
TEST(MonitorAgc, HoldsThroughKeyingGapsAndRisesSlowlyAfterAPause) {
    MonitorAgc agc(RATE_HZ);
    std::vector<float> mark = tone(0.01, 0.2);
    run(agc, mark);
    const double keyed = agc.gain();
    std::vector<float> gap(static_cast<std::size_t>(0.8 * RATE_HZ), 0.0f);
    run(agc, gap);
    EXPECT_DOUBLE_EQ(agc.gain(), keyed);

    std::vector<float> pause(static_cast<std::size_t>(2.4 * RATE_HZ), 0.0f);
    run(agc, pause); // 1.2 s of it past the hang
    const double risen_db = db(agc.gain()) - db(keyed);
    EXPECT_NEAR(risen_db, MonitorAgc::RELEASE_DB_S * (0.8 + 2.4 - MonitorAgc::HANG_S), 0.5);

    std::vector<float> silence(static_cast<std::size_t>(10.0 * RATE_HZ), 0.0f);
    run(agc, silence);
    EXPECT_NEAR(db(agc.gain()), MonitorAgc::MAX_GAIN_DB, 1e-9);
    EXPECT_EQ(peak(silence), 0.0);
}

TEST(MonitorPeak, FollowsTheLoudestBlockAndFallsSlowly) {
    MonitorPeak p(RATE_HZ);
    const std::vector<float> loud = tone(0.2, 2048.0 / RATE_HZ);
    p.add(loud);
    EXPECT_NEAR(p.peak(), peak(loud), 1e-9);
    const std::vector<float> quiet(48000, 0.0f);
    p.add(quiet); // one second later
    EXPECT_NEAR(db(p.peak()), db(peak(loud)) - MonitorPeak::FALL_DB_S, 1e-6);
}

} // namespace
} // namespace telmir
