#pragma once

// Checks both sequence decoders (the segment decoder and the code decoder) must pass alike.

#include "telmir/core/decode/precise/sequence.hpp"
#include "telmir/core/decode/precise/steps.hpp"
#include "telmir/core/decode/precise/timing.hpp"

#include "tests/core/decode/precise/key_pattern.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace telmir::test {

// "A E" keyed by a machine (dot, element gap, dash, word gap, dot; then key up) with a dip
// inside the dash and a spike inside the word gap: a sequence decoder reads whole elements,
// puts the dash where it was keyed, within a step, and from a later point gives back only what
// follows it.
template <class Decoder> void expect_wholes_despite_dips_and_spikes() {
    TimingModel timing(StepRing::STEP_S);
    timing.reset(0.08); // 10 steps
    const std::vector<bool> key = machine_key("A E", 10.0, 5, 12);
    std::vector<double> llr = evidence(key, 1.5, 3);
    llr[50 + 15] = -6.0; // the dip (steps 70..99 hold the dash)
    llr[50 + 16] = -6.0;
    llr[120 + 30] = 6.0; // the spike
    Decoder viterbi(StepRing::CAPACITY);
    viterbi.start(1000);
    for (double x : llr) {
        viterbi.push(x, timing);
    }
    EXPECT_EQ(viterbi.frontier(), 1000 + static_cast<std::int64_t>(llr.size()) - 1);
    SequenceDecoder::Path path;
    viterbi.best_path(timing, 999, path);
    std::vector<Element> kinds;
    for (const Segment &s : path.segments) {
        kinds.push_back(s.kind);
    }
    const std::vector<Element> expected = {Element::WordGap, Element::Dot,     Element::ElementGap,
                                           Element::Dash,    Element::WordGap, Element::Dot,
                                           Element::WordGap};
    EXPECT_EQ(kinds, expected);
    EXPECT_TRUE(path.first_clipped);
    ASSERT_EQ(path.segments.size(), expected.size());
    EXPECT_NEAR(static_cast<double>(path.segments[3].start), 1000.0 + 70.0, 1.0);
    EXPECT_NEAR(path.segments[3].length, 30, 1);
    SequenceDecoder::Path later;
    viterbi.best_path(timing, path.segments[3].end(), later);
    EXPECT_EQ(later.segments.front().start, path.segments[4].start);
    EXPECT_EQ(later.segments.size(), 3U);
}

} // namespace telmir::test
