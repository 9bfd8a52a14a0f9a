#include "telmir/core/decode/precise/phase_tracker.hpp"
#include "telmir/core/decode/precise/slicer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using telmir::PhaseTracker;
using telmir::RoughSlicer;
using telmir::StepRing;

// Key states per step: marks and gaps of the given lengths in steps, repeated.
std::vector<bool> keying(const std::vector<int> &lengths, std::size_t count) {
    std::vector<bool> key;
    while (key.size() < count) {
        bool on = true;
        for (int n : lengths) {
            key.insert(key.end(), static_cast<std::size_t>(n), on);
            on = !on;
        }
    }
    key.resize(count);
    return key;
}

// Steps of a carrier of amplitude 1 at `phase` while keyed, plus a steady line `hum` and
// noise of `noise` per component; all sliced (half window 3) and, with `track`, tracked.
struct Keyed {
    StepRing steps;
    RoughSlicer slicer;
    PhaseTracker tracker;
};

void make(Keyed &k, const std::vector<bool> &key, double phase, std::complex<double> hum,
          double noise) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> gauss(0.0, noise);
    k.steps.restart(0);
    for (bool on : key) {
        const std::complex<double> y = (on ? std::polar(1.0, phase) : 0.0) + hum +
                                       std::complex<double>(gauss(rng), gauss(rng));
        k.steps.append(std::complex<float>(y));
    }
    k.slicer.restart(k.steps, 3);
    const std::int64_t end = k.steps.end();
    for (std::int64_t i = 0; i + 3 < end; ++i) {
        k.slicer.slice(k.steps, i, 3);
    }
    for (std::int64_t i = 0; i + PhaseTracker::AHEAD < end - 3; ++i) {
        k.tracker.track(k.steps, i, end - 4, 0.0);
    }
}

TEST(RoughSlicer, MarksTheKeyAndMeasuresItsLengths) {
    // Dots of 10 steps (80 ms) and dashes of 30 with gaps of 10, 30 and 70, at 20 dB.
    const std::vector<int> lengths = {10, 10, 30, 30, 10, 70};
    const std::vector<bool> key = keying(lengths, 3000);
    Keyed k;
    make(k, key, 0.7, 0.0, 0.1);
    int wrong = 0;
    int edges = 0;
    for (std::int64_t i = 200; i < 2900; ++i) {
        edges += key[static_cast<std::size_t>(i)] != key[static_cast<std::size_t>(i - 1)] ? 1 : 0;
        wrong += (k.steps[i].marked != 0) != key[static_cast<std::size_t>(i)] ? 1 : 0;
        // Deep only well inside a rough gap, and never on a mark.
        if (k.steps[i].deep != 0) {
            EXPECT_FALSE(key[static_cast<std::size_t>(i)]) << i;
            for (std::int64_t j = i - 2; j <= i + 2; ++j) {
                EXPECT_EQ(k.steps[j].marked, 0) << i;
            }
        }
    }
    EXPECT_LE(wrong, edges); // an edge may move by a step
    ASSERT_GE(k.slicer.marks().size(), 40U);
    ASSERT_GE(k.slicer.gaps().size(), 40U);
    EXPECT_LE(k.slicer.marks().size(), 80U); // the latest only
    for (double s : k.slicer.marks()) {
        EXPECT_TRUE(std::abs(s - 0.08) < 0.025 || std::abs(s - 0.24) < 0.025) << s;
    }
    for (double s : k.slicer.gaps()) {
        EXPECT_TRUE(std::abs(s - 0.08) < 0.025 || std::abs(s - 0.24) < 0.025 ||
                    std::abs(s - 0.56) < 0.025)
            << s;
    }
}

TEST(RoughSlicer, ASteadyCarrierGivesNoLengths) {
    Keyed k;
    make(k, std::vector<bool>(3000, true), 0.3, 0.0, 0.1);
    EXPECT_TRUE(k.slicer.marks().empty());
    EXPECT_TRUE(k.slicer.gaps().empty());
}

TEST(PhaseTracker, TurnsTheCarrierInPhaseDespiteAHumLine) {
    // A line at the carrier's own frequency, as strong as the carrier and 100 degrees off, adds
    // the same to every step; the carrier's phase is found from marks minus gaps, so marks
    // stand one amplitude above gaps in phase and not at all in quadrature.
    const std::vector<bool> key = keying({10, 10, 30, 30, 10, 70}, 3000);
    for (double phase : {0.0, 1.2, -2.5}) {
        SCOPED_TRACE(phase);
        Keyed k;
        make(k, key, phase, std::polar(1.0, phase + 1.75), 0.02);
        double mark_x = 0.0, gap_x = 0.0, mark_q = 0.0, gap_q = 0.0;
        int marks = 0, gaps = 0;
        for (std::int64_t i = 300; i < 2800; ++i) {
            const bool on = key[static_cast<std::size_t>(i)];
            (on ? mark_x : gap_x) += static_cast<double>(k.steps[i].x);
            (on ? mark_q : gap_q) += static_cast<double>(k.steps[i].q);
            ++(on ? marks : gaps);
        }
        EXPECT_NEAR(mark_x / marks - gap_x / gaps, 1.0, 0.03);
        EXPECT_NEAR(mark_q / marks - gap_q / gaps, 0.0, 0.03);
        // The prefix sums hold the clean parts.
        EXPECT_NEAR(k.steps.window(300, 400, &telmir::Step::count_clean), 101.0, 1e-9);
    }
}

} // namespace
