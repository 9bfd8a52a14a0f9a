#include "telmir/core/decode/precise/keying_grid.hpp"
#include "telmir/core/decode/precise/segment_reader.hpp"
#include "telmir/core/decode/precise/slot_reader.hpp"
#include "telmir/core/decode/precise/text_release.hpp"

#include "tests/core/decode/precise/key_pattern.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using telmir::Segment;
using telmir::SegmentReader;
using telmir::SegmentViterbi;
using telmir::SlotReader;
using telmir::StepRing;
using telmir::TextCursor;
using telmir::TextRelease;
using telmir::TimingModel;
using telmir::test::machine_key;

TEST(TextRelease, HoldsTheNewestTextUntilReleasedAndSpacesOnce) {
    TextRelease release;
    std::string out;
    TextCursor text;
    text.space(release.target(false, out)); // no space before the first character
    for (int i = 0; i < 3000; ++i) {
        text.character(release.target(false, out), static_cast<char>('A' + i % 26));
        text.space(release.target(false, out));
        text.space(release.target(false, out));
        release.trim();
    }
    EXPECT_TRUE(out.empty());
    release.release(out);
    ASSERT_EQ(out.size(), TextRelease::MAX_HELD);
    EXPECT_EQ(out.substr(out.size() - 4), "I J "); // character 2999 is 'J'
    EXPECT_EQ(out.find("  "), std::string::npos);
    std::string more;
    release.release(more);
    EXPECT_TRUE(more.empty());
    text.character(release.target(true, more), 'E');
    EXPECT_EQ(more, "E");
    release.drop();
}

// Clear evidence for a key, pushed step by step; the reader commits after every push.
struct Read {
    std::string text;
    std::vector<Segment> learnt;
    std::int64_t end = 0;
};

Read read(const std::vector<bool> &key, int hold_steps, bool every_step) {
    TimingModel timing(StepRing::STEP_S);
    timing.reset(0.08);
    SegmentViterbi viterbi(StepRing::CAPACITY);
    viterbi.start(0);
    SegmentReader reader;
    reader.reset();
    reader.start(0);
    Read r;
    const SegmentReader::Learn learn = [&r](const Segment &s) { r.learnt.push_back(s); };
    TextCursor cursor;
    std::mt19937_64 rng(2);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (std::size_t i = 0; i < key.size(); ++i) {
        viterbi.push((key[i] ? 2.0 : -2.0) + noise(rng), timing);
        if (every_step || i + 1 == key.size()) {
            reader.commit(viterbi, timing, hold_steps, true, learn, cursor, r.text);
        }
    }
    reader.flush(cursor, r.text);
    r.end = cursor.end;
    return r;
}

TEST(SegmentReader, ReadsWholeCharactersAndSpacesWhateverTheCommitPace) {
    const std::vector<bool> key = machine_key("PARIS CQ DE SAQ", 10.0, 10, 20);
    const Read steady = read(key, 60, true);
    // The word space after SAQ waits for the gap to end: the key stays up to the end.
    EXPECT_EQ(steady.text, "PARIS CQ DE SAQ");
    EXPECT_EQ(read(key, 60, false).text, steady.text);
    EXPECT_EQ(read(key, 200, true).text, steady.text);
    // The elements and gaps are learnt from in order, none twice.
    ASSERT_GT(steady.learnt.size(), 60U);
    for (std::size_t i = 1; i < steady.learnt.size(); ++i) {
        EXPECT_GT(steady.learnt[i].start, steady.learnt[i - 1].start);
    }
    // The text ends after the last mark (the last dash of Q ends 20 dot units before the end).
    EXPECT_NEAR(static_cast<double>(steady.end), static_cast<double>(key.size()) - 200.0, 2.0);
}

// A segment decoder that has read clear evidence for every step of a key (a 10-step dot).
struct Clear {
    TimingModel timing{StepRing::STEP_S};
    SegmentViterbi viterbi{StepRing::CAPACITY};
    explicit Clear(const std::vector<bool> &key) {
        timing.reset(0.08);
        viterbi.start(0);
        for (bool on : key) {
            viterbi.push(on ? 3.0 : -3.0, timing);
        }
    }
};

// "E" and key up for less than a character space: nothing yet, at any hold-back. A gap the
// caller trusts at the newest step ends the E as soon as it is long enough; one it does not
// trust, only once the hold-back has passed as much of the gap as ends a character.
TEST(SegmentReader, HoldsTextBackUntilTheCharacterHasSurelyEnded) {
    struct Case {
        bool trusted;
        int more_up; // key-up steps after the first look
        const char *text;
    };
    for (const Case c : {Case{true, 30, "E"}, Case{false, 30, ""}, Case{false, 70, "E"}}) {
        std::vector<bool> key = machine_key("E", 10.0, 10, 0);
        key.insert(key.end(), 15, false);
        Clear clear(key);
        SegmentReader reader;
        reader.reset();
        TextCursor cursor;
        std::string out;
        const SegmentReader::Learn ignore = [](const Segment &) {};
        reader.commit(clear.viterbi, clear.timing, 0, c.trusted, ignore, cursor, out);
        EXPECT_EQ(out, "");
        for (int i = 0; i < c.more_up; ++i) {
            clear.viterbi.push(-3.0, clear.timing);
        }
        reader.commit(clear.viterbi, clear.timing, 60, c.trusted, ignore, cursor, out);
        EXPECT_EQ(out, c.text) << "trusted " << c.trusted << ", " << c.more_up << " steps more";
    }
}

// Text that was read but dropped (held for a lock that was never proven) is read again once the
// reader goes back, and taught to the timing again (a new lock learns afresh). Taking over from
// the slot reader, whose text ends before what this reader committed beside it (text that went
// nowhere), reads that again too, but teaches the timing nothing twice.
TEST(SegmentReader, ReadsAgainFromWhereItIsRewoundOrTakesOver) {
    const Clear clear(machine_key("CQ DE SAQ", 10.0, 10, 20));
    SegmentReader reader;
    reader.reset();
    reader.start(0);
    int learnt = 0;
    const SegmentReader::Learn count = [&learnt](const Segment &) { ++learnt; };
    const auto read_on = [&]() {
        TextCursor cursor;
        std::string out;
        reader.commit(clear.viterbi, clear.timing, 60, true, count, cursor, out);
        reader.flush(cursor, out);
        return out;
    };
    const std::string first = read_on();
    EXPECT_EQ(first, "CQ DE SAQ");
    const int once = learnt;
    EXPECT_GT(once, 0);
    reader.resume_at(0);
    EXPECT_EQ(read_on(), first);
    EXPECT_EQ(learnt, once);
    reader.rewind(0);
    EXPECT_EQ(read_on(), first);
    EXPECT_EQ(learnt, 2 * once);
}

TEST(SlotReader, ReadsAMachineOnItsGridFromWhereTheTextEnds) {
    const double unit = 10.0;
    const std::vector<bool> key = machine_key("CQ DE SAQ = TEST = SK", unit, 10, 45);
    StepRing steps;
    telmir::test::tracked_steps(steps, key, 1.0, 0.5, 0.0, 4);
    // Linear evidence per step at the known level: (x - 1/2) / sigma^2, 10 dB per unit.
    for (std::int64_t k = 0; k < steps.end(); ++k) {
        telmir::Step &s = steps[k];
        s.lin = static_cast<float>((static_cast<double>(s.x) - 0.5) / 0.25);
        const telmir::Step *before = steps.before(k);
        s.sum_lin = (before ? before->sum_lin : 0.0) + static_cast<double>(s.lin);
    }
    TimingModel timing(StepRing::STEP_S);
    timing.reset(unit * StepRing::STEP_S);
    telmir::KeyingGrid grid;
    grid.restart(0);
    grid.check(steps, steps.end(), 0.5, timing);
    ASSERT_TRUE(grid.machine());

    for (const bool final : {false, true}) {
        SCOPED_TRACE(final);
        SlotReader reader;
        TextCursor cursor;
        reader.start(grid, cursor, 0);
        std::string out;
        for (std::int64_t scored = 100; scored <= steps.end(); scored += 100) {
            reader.commit(steps, scored, grid, timing, false, cursor, out);
        }
        reader.commit(steps, steps.end(), grid, timing, final, cursor, out);
        EXPECT_EQ(out, "CQ DE SAQ = TEST = SK");
        EXPECT_GT(cursor.end, 0);
    }
}

} // namespace
