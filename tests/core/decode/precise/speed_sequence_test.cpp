#include "telmir/core/decode/precise/sequence.hpp"
#include "telmir/core/decode/precise/speed.hpp"

#include "tests/core/decode/precise/key_pattern.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using telmir::Element;
using telmir::SegmentViterbi;
using telmir::StepRing;
using telmir::TimingModel;
using telmir::test::evidence;
using telmir::test::machine_key;

std::vector<Element> kinds(const SegmentViterbi::Path &path) {
    std::vector<Element> out;
    for (const auto &s : path.segments) {
        out.push_back(s.kind);
    }
    return out;
}

TEST(SegmentViterbi, ReadsElementsAsWholesDespiteDipsAndSpikes) {
    TimingModel timing(StepRing::STEP_S);
    timing.reset(0.08); // 10 steps
    // "A E": dot, element gap, dash, character... word gap, dot; then key up.
    std::vector<bool> key = machine_key("A E", 10.0, 5, 12);
    std::vector<double> llr = evidence(key, 1.5, 3);
    llr[50 + 15] = -6.0; // a dip inside the dash (steps 70..99 hold it)
    llr[50 + 16] = -6.0;
    llr[120 + 30] = 6.0; // a spike inside the word gap
    SegmentViterbi viterbi(StepRing::CAPACITY);
    viterbi.start(1000);
    for (double x : llr) {
        viterbi.push(x, timing);
    }
    EXPECT_EQ(viterbi.frontier(), 1000 + static_cast<std::int64_t>(llr.size()) - 1);
    SegmentViterbi::Path path;
    viterbi.best_path(timing, 999, path);
    const std::vector<Element> expected = {Element::WordGap, Element::Dot,     Element::ElementGap,
                                           Element::Dash,    Element::WordGap, Element::Dot,
                                           Element::WordGap};
    EXPECT_EQ(kinds(path), expected);
    EXPECT_TRUE(path.first_clipped);
    // The dash lies where it was keyed, within a step.
    ASSERT_EQ(path.segments.size(), expected.size());
    EXPECT_NEAR(static_cast<double>(path.segments[3].start), 1000.0 + 70.0, 1.0);
    EXPECT_NEAR(path.segments[3].length, 30, 1);
    // From a later point only what follows it comes back.
    SegmentViterbi::Path later;
    viterbi.best_path(timing, path.segments[3].end(), later);
    EXPECT_EQ(later.segments.front().start, path.segments[4].start);
    EXPECT_EQ(later.segments.size(), 3U);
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
    // Fitted three times too slow, twice too fast, and far off (only the ladder is near).
    for (const Case c : {Case{10.0, 0.24}, Case{10.0, 0.04}, Case{6.0, 0.2}}) {
        SCOPED_TRACE(c.fitted_s);
        const std::vector<bool> key = machine_key("VVV VVV CQ CQ DE SAQ", c.unit_steps);
        const std::vector<double> llr = evidence(key, 1.5, 5);
        StepRing steps;
        steps.restart(0);
        for (double x : llr) {
            steps.append({});
            steps[steps.end() - 1].llr = static_cast<float>(x);
        }
        TimingModel timing(StepRing::STEP_S);
        telmir::SpeedChooser chooser;
        const double dot = chooser.choose(steps, 0, steps.end(), c.fitted_s, timing);
        EXPECT_NEAR(dot / (c.unit_steps * StepRing::STEP_S), 1.0, 0.2);
    }
}

} // namespace
