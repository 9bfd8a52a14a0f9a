#include "telmir/core/decode/precise/code_sequence.hpp"
#include "telmir/core/decode/precise/segment_reader.hpp"
#include "telmir/core/decode/precise/sequence.hpp"

#include "telmir/core/decode/morse.hpp"
#include "tests/core/decode/precise/key_pattern.hpp"
#include "tests/core/decode/precise/sequence_checks.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using telmir::CodeViterbi;
using telmir::Element;
using telmir::Segment;
using telmir::SegmentReader;
using telmir::SegmentViterbi;
using telmir::SequenceDecoder;
using telmir::StepRing;
using telmir::TextCursor;
using telmir::TimingModel;
using telmir::test::evidence;
using telmir::test::machine_key;

TEST(CodeViterbi, ReadsElementsAsWholesDespiteDipsAndSpikes) {
    telmir::test::expect_wholes_despite_dips_and_spikes<CodeViterbi>();
}

// The codes a path spells between its spaces.
std::vector<std::string> codes(const SequenceDecoder::Path &path) {
    // Starts with one empty code that dots and dashes extend, so the loop can use back() from the
    // first segment on.
    std::vector<std::string> out(1);
    for (const Segment &s : path.segments) {
        if (s.kind == Element::Dot || s.kind == Element::Dash) {
            out.back() += s.kind == Element::Dot ? '.' : '-';
        } else if (s.kind != Element::ElementGap && !out.back().empty()) {
            // A gap longer than the one between elements closes the code: dot, element gap, dash,
            // longer gap gives ".-" and a new empty code. The check for an empty code keeps a
            // leading or repeated gap from adding blanks.
            out.emplace_back();
        }
    }
    if (out.back().empty()) {
        out.pop_back();
    }
    return out;
}

int outside_the_table(const SequenceDecoder::Path &path) {
    int n = 0;
    for (const std::string &code : codes(path)) {
        // A '?' stands for a code without a character, but "..--.." is the question mark's own
        // code, so it must not count as a miss.
        n += telmir::morse_char(code) == '?' && code != "..--.." ? 1 : 0;
    }
    return n;
}

// In a weak signal the two-state decoder reads some stretches as element sequences that are
// no character at all; the code decoder only ever chooses codes of the table.
TEST(CodeViterbi, ReadsOnlyCodesOfTheTable) {
    const std::vector<bool> key = machine_key("VVV CQ DE SAQ = 1924 5807 RADIO = 73 SK", 10.0);
    TimingModel timing(StepRing::STEP_S);
    // A dot of 0.08 s is 10 steps of 8 ms, the unit the key was made with, so errors come from the
    // noise and not from a wrong speed.
    timing.reset(0.08);
    int two_state = 0;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        // At 0.45 against noise of 1, about a third of the single steps have the wrong sign. Over
        // a dot of 10 steps the sum is 4.5 with a spread of about 3.2, so whole elements get lost
        // too.
        const std::vector<double> llr = evidence(key, 0.45, seed);
        CodeViterbi code(StepRing::CAPACITY);
        SegmentViterbi segments(StepRing::CAPACITY);
        code.start(0);
        segments.start(0);
        for (double x : llr) {
            code.push(x, timing);
            segments.push(x, timing);
        }
        SequenceDecoder::Path path;
        code.best_path(timing, -1, path);
        EXPECT_EQ(outside_the_table(path), 0) << "seed " << seed;
        segments.best_path(timing, -1, path);
        two_state += outside_the_table(path);
    }
    EXPECT_GT(two_state, 0); // the evidence is weak enough to show the difference
}

// Longer than the step ring and the scores' renormalisation: read on the fly by the segment
// reader, every character still comes out.
TEST(CodeViterbi, ReadsOnPastItsRingAndRenormalisation) {
    std::vector<bool> key;
    for (int i = 0; i < 12; ++i) {
        const std::vector<bool> part = machine_key("PARIS CQ DE SAQ", 10.0, 10, 10);
        key.insert(key.end(), part.begin(), part.end());
    }
    ASSERT_GT(key.size(), 2 * StepRing::CAPACITY);
    TimingModel timing(StepRing::STEP_S);
    timing.reset(0.08);
    const std::vector<double> llr = evidence(key, 1.5, 7);
    CodeViterbi viterbi(StepRing::CAPACITY);
    viterbi.start(0);
    SegmentReader reader;
    reader.reset();
    reader.start(0);
    const SegmentReader::Learn ignore = [](const Segment &) {};
    TextCursor cursor;
    std::string text;
    for (std::size_t i = 0; i < llr.size(); ++i) {
        viterbi.push(llr[i], timing);
        if (i % 40 == 39) {
            reader.commit(viterbi, timing, 60, true, ignore, cursor, text);
        }
    }
    reader.commit(viterbi, timing, 0, true, ignore, cursor, text);
    reader.flush(cursor, text);
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        expected += "PARIS CQ DE SAQ ";
    }
    expected.pop_back(); // the last word space waits for its gap to end, which it never does
    EXPECT_EQ(text, expected);
}

} // namespace
