/*
 * Checks how a keying grid tells machine keying from a hand's, by two routes: a search over a
 * whole stretch of steps, and key changes handed over one at a time. Both tests start from a
 * machine key, which hand_key may distort, and ask the grid for its verdict, period and boundary
 * preferences. The grid only proposes a unit; the test must take it and pass it to the timing
 * model before the later checks use that model.
 */
#include "telmir/core/decode/precise/keying_grid.hpp"

#include "tests/core/decode/precise/key_pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using telmir::KeyingGrid;
using telmir::StepRing;
using telmir::TimingModel;
using telmir::test::machine_key;
using telmir::test::tracked_steps;

const std::string TEXT = "VVV VVV CQ CQ DE SAQ SAQ = TEST MESSAGE 73 PARIS QRV 5NN = SK";

// A hand: every mark and gap stretched or shortened at random by up to `spread` of itself.
std::vector<bool> hand_key(const std::vector<bool> &machine, double spread, std::uint64_t seed) {
    // One factor is drawn per run, and each run starts where the last one ended, so the errors add
    // up and the key changes drift off the machine's unit boundaries.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> stretch(1.0 - spread, 1.0 + spread);
    std::vector<bool> key;
    std::size_t i = 0;
    while (i < machine.size()) {
        std::size_t j = i;
        while (j < machine.size() && machine[j] == machine[i]) {
            ++j;
        }
        // At 12 steps and a spread of 0.25 a dot comes out at 9 to 15 steps. The floor of one step
        // keeps a run from vanishing, which would merge its two neighbours.
        const auto n = static_cast<std::size_t>(
            std::max(1L, std::lround(static_cast<double>(j - i) * stretch(rng))));
        key.insert(key.end(), n, machine[i]);
        i = j;
    }
    return key;
}

TEST(KeyingGrid, TheEvidenceShowsAMachineAndNoHand) {
    struct Case {
        const char *name;
        double unit;
        double hand_spread; // 0: a machine
        double noise;
        bool machine;
    };
    const Case cases[] = {
        {"machine, 12.5 steps, clear", 12.5, 0.0, 0.3, true},
        {"machine, 7 steps, in noise", 7.0, 0.0, 1.2, true},
        {"machine, 10 steps, in noise", 10.0, 0.0, 1.0, true},
        {"hand, 12 steps", 12.0, 0.25, 0.3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> key = machine_key(TEXT, c.unit);
        if (c.hand_spread > 0.0) {
            key = hand_key(key, c.hand_spread, 5);
        }
        // Even at 7 steps per unit the text runs longer than this, so each case is cut to the same
        // 1875 steps, 15 s at 8 ms each.
        key.resize(1875, false);
        StepRing steps;
        tracked_steps(steps, key, 1.0, c.noise, 0.0, 6);
        TimingModel timing(StepRing::STEP_S);
        // For a unit of 12.5 this starts at 13.75 steps, outside the 5 % allowed below.
        timing.reset(1.1 * c.unit * StepRing::STEP_S); // a speed a little off
        KeyingGrid grid;
        grid.restart(0);
        grid.check(steps, steps.end(), c.noise, timing);
        if (const auto unit_s = grid.take_proposed_unit()) {
            timing.set_unit(*unit_s);
        }
        EXPECT_EQ(grid.from_evidence(), c.machine);
        EXPECT_EQ(grid.machine(), c.machine);
        if (c.machine) {
            EXPECT_NEAR(grid.period(), c.unit, 0.02 * c.unit);
            // The sender's unit follows the grid.
            EXPECT_NEAR(timing.dot_s() / StepRing::STEP_S, c.unit, 0.05 * c.unit);
            // Unit boundaries lie on the key changes.
            EXPECT_NEAR(grid.on_grid(10.0 * c.unit + 2.0), 10.0 * c.unit, 0.6);
            // Segment ends on the grid are preferred to those between.
            const auto on = static_cast<std::int64_t>(std::lround(20.0 * c.unit)) - 1;
            // With a unit of 12.5, `on` is step 249, the last before the boundary at 250, and
            // `off` is 255, about half a unit later.
            const auto off = static_cast<std::int64_t>(std::lround(20.5 * c.unit)) - 1;
            EXPECT_GT(grid.boundary_prior(on, timing), grid.boundary_prior(off, timing));
        }
    }
}

TEST(KeyingGrid, KeyChangesOnAGridGuideTheDecoderBeforeTheEvidenceIsSearched) {
    // Evidence of +-3 per step, so each change is placed exactly; the decoder reports each
    // change a step late, which the placement corrects.
    for (const double spread : {0.0, 0.3}) {
        SCOPED_TRACE(spread);
        std::vector<bool> key = machine_key(TEXT, 10.0);
        if (spread > 0.0) {
            key = hand_key(key, spread, 9);
        }
        StepRing steps;
        steps.restart(0);
        for (bool on : key) {
            steps.append({});
            steps[steps.end() - 1].llr = on ? 3.0F : -3.0F;
        }
        TimingModel timing(StepRing::STEP_S);
        timing.reset(0.08);
        KeyingGrid grid;
        grid.restart(0);
        for (std::size_t i = 1; i < key.size() && i < 1500; ++i) {
            if (key[i] != key[i - 1]) {
                // The key turns at step i, so i + 1 plays the decoder's late report.
                grid.record_edge(steps, static_cast<std::int64_t>(i) + 1, key[i], steps.end(),
                                 timing);
                if (const auto unit_s = grid.take_proposed_unit()) {
                    timing.set_unit(*unit_s);
                }
            }
        }
        EXPECT_EQ(grid.held(), spread == 0.0);
        EXPECT_FALSE(grid.machine()); // only the evidence shows a machine
        if (grid.held()) {
            EXPECT_NEAR(grid.period(), 10.0, 0.05);
            // Units are 10 steps, so 109 and 209 each end a unit, while 104 ends in the middle of
            // one.
            EXPECT_DOUBLE_EQ(grid.boundary_prior(109, timing), grid.boundary_prior(209, timing));
            EXPECT_GT(grid.boundary_prior(109, timing), grid.boundary_prior(104, timing));
        } else {
            // With no grid held, segment ends get no preference at all.
            EXPECT_EQ(grid.boundary_prior(109, timing), 0.0);
        }
    }
}

} // namespace
