#include "telmir/core/decode/precise/sequence.hpp"
#include "telmir/core/decode/precise/speed.hpp"

#include "tests/core/decode/precise/key_pattern.hpp"
#include "tests/core/decode/precise/sequence_checks.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using telmir::SegmentViterbi;
using telmir::StepRing;
using telmir::TimingModel;
using telmir::test::evidence;
using telmir::test::machine_key;

TEST(SegmentViterbi, ReadsElementsAsWholesDespiteDipsAndSpikes) {
    telmir::test::expect_wholes_despite_dips_and_spikes<SegmentViterbi>();
}

TEST(SegmentViterbi, ScoresTheRightTimingHighest) {
    const std::vector<bool> key = machine_key("PARIS CQ DE SAQ", 10.0);
    const std::vector<double> llr = evidence(key, 1.0, 4);
    auto score = [&llr](double dot_s) {
        TimingModel timing(StepRing::STEP_S);
        timing.reset(dot_s);
        SegmentViterbi viterbi(StepRing::CAPACITY);
        viterbi.start(0);
        for (double x : llr) {
            viterbi.push(x, timing);
        }
        return viterbi.score();
    };
    EXPECT_GT(score(0.08), score(0.24));
    EXPECT_GT(score(0.08), score(0.04));
    EXPECT_GT(score(0.08), score(0.11));
}

TEST(SpeedChooser, SettlesTheUnitAmongItsMultiplesAndFractions) {
    struct Case {
        double unit_steps;
        double fitted_s;
    };
    // Fitted three times too slow, twice too fast, far off with a rung of the ladder near, and
    // far off with the unit between two rungs (15 % and 18 % away: a multiple of the unit
    // can score better than either, so the best are refined).
    for (const Case c : {Case{10.0, 0.24}, Case{10.0, 0.04}, Case{6.0, 0.2}, Case{5.18, 0.2}}) {
        SCOPED_TRACE(c.fitted_s);
        const std::vector<bool> key = machine_key("VVV VVV CQ CQ DE SAQ", c.unit_steps);
        const std::vector<double> llr = evidence(key, 1.5, 5);
        StepRing steps;
        steps.restart(0);
        for (double x : llr) {
            steps.append({});
            steps[steps.end() - 1].llr = static_cast<float>(x);
        }
        telmir::SpeedChooser chooser;
        const double dot = chooser.choose(steps, 0, steps.end(), c.fitted_s);
        // Lengths whose spread grows with their mean are likeliest under a slightly shorter
        // mean: the best dot lies up to a tenth below the unit (the timing learns the rest).
        const double ratio = dot / (c.unit_steps * StepRing::STEP_S);
        EXPECT_GT(ratio, 0.88);
        EXPECT_LT(ratio, 1.06);
    }
}

} // namespace
