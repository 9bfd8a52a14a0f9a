/*
 * Feeds scripted evidence to a Squelch block by block and checks when it opens, confirms, relocks
 * and closes. The table test replays phases of constant evidence through one helper, which gathers
 * the final state, the ordered changes and the confirmations for comparison. The later tests call
 * the squelch directly, with a single long block standing in for many short ones, to check the
 * offset reported with a change and the state after a tentative opening moves. Evidence
 * accumulates inside the squelch, so the order of phases matters and every case starts from a
 * fresh object.
 */
#include "telmir/core/decode/precise/squelch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using telmir::Squelch;
using telmir::SquelchState;
using telmir::SquelchVerdict;
using Change = SquelchVerdict::Change;

constexpr double BLOCK_S = 0.5;

// What the finder and the decoder show, held for `seconds`.
struct Phase {
    double seconds;
    // Its block_s is overwritten by run, so a phase sets its length through seconds alone.
    Squelch::Evidence evidence;
};

struct Outcome {
    SquelchState state;
    std::vector<Change> changes; // every change, in order
    // Counted apart from changes, since a confirmation turns Tentative into Open without reporting
    // a change.
    int confirmations;
};

Outcome run(Squelch &squelch, const std::vector<Phase> &phases) {
    Outcome out{SquelchState::Closed, {}, 0};
    for (const Phase &phase : phases) {
        // The small margin keeps rounding from adding a block: 0.5 s gives one call to watch, 3.5
        // s gives seven.
        for (double t = 0.0; t < phase.seconds - 1e-9; t += BLOCK_S) {
            Squelch::Evidence e = phase.evidence;
            e.block_s = BLOCK_S;
            const SquelchVerdict v = squelch.watch(e);
            if (v.change != Change::None) {
                out.changes.push_back(v.change);
            }
            out.confirmations += v.confirm ? 1 : 0;
        }
    }
    out.state = squelch.state();
    return out;
}

// Clear keying at +3 Hz, weak keying at the receive frequency, and nothing.
const Squelch::Evidence CLEAR{
    .best_z = 9.0, .best_offset_hz = 3.0, .receive_z = 1.0, .offset_hz = 3.0, .here_z = 9.0};
// All three scores are equal because the strongest keying, the receive frequency and the followed
// carrier coincide at offset 0.
const Squelch::Evidence WEAK{
    .best_z = 3.5, .best_offset_hz = 0.0, .receive_z = 3.5, .offset_hz = 0.0, .here_z = 3.5};
const Squelch::Evidence NOTHING{
    .best_z = 1.0, .best_offset_hz = 40.0, .receive_z = 1.0, .offset_hz = 0.0, .here_z = 1.0};

// Works on a copy, so the shared constants keep their flags unset for the other cases.
Squelch::Evidence with(Squelch::Evidence e, bool machine, bool proven) {
    e.machine = machine;
    e.proven = proven;
    return e;
}

TEST(Squelch, OpensConfirmsRelocksAndCloses) {
    struct Case {
        std::string name;
        std::vector<Phase> phases;
        Outcome expected;
    };
    Squelch::Evidence elsewhere = CLEAR; // clear keying 20 Hz away, none at the carrier
    elsewhere.best_offset_hz = 23.0;
    elsewhere.here_z = 1.0;
    Squelch::Evidence faded = CLEAR; // the carrier followed fades, nothing else shows
    faded.best_z = 1.0;
    faded.here_z = 1.0;
    // Durations step around a limit by one block: after the opening block, 119 more unproven
    // blocks (59.5 s) stay tentative and 121 (60.5 s) close. Likewise six blocks elsewhere (3.0 s)
    // keep the lock and the seventh moves it.
    const std::vector<Case> cases = {
        {"noise keeps it closed", {{60.0, NOTHING}}, {SquelchState::Closed, {}, 0}},
        {"clear keying opens at once", {{0.5, CLEAR}}, {SquelchState::Open, {Change::Open}, 0}},
        {"weak keying here opens tentatively",
         {{0.5, WEAK}},
         {SquelchState::Tentative, {Change::Open}, 0}},
        {"the proof confirms",
         {{0.5, WEAK}, {0.5, with(WEAK, false, true)}},
         {SquelchState::Open, {Change::Open}, 1}},
        {"a machine's grid confirms",
         {{0.5, WEAK}, {0.5, with(WEAK, true, false)}},
         {SquelchState::Open, {Change::Open}, 1}},
        {"unproven for 60 s closes",
         {{0.5, WEAK}, {60.5, WEAK}},
         {SquelchState::Closed, {Change::Open, Change::Close}, 0}},
        {"unproven for under 60 s stays",
         {{0.5, WEAK}, {59.5, WEAK}},
         {SquelchState::Tentative, {Change::Open}, 0}},
        {"quiet for 10 s closes",
         {{0.5, CLEAR}, {10.5, faded}},
         {SquelchState::Closed, {Change::Open, Change::Close}, 0}},
        {"a machine's grid keeps it open through quiet",
         {{0.5, CLEAR}, {20.0, with(faded, true, false)}},
         {SquelchState::Open, {Change::Open}, 0}},
        {"keying elsewhere for over 3 s moves the lock",
         {{0.5, CLEAR}, {3.5, elsewhere}},
         {SquelchState::Open, {Change::Open, Change::Relock}, 0}},
        {"keying elsewhere for 3 s does not",
         {{0.5, CLEAR}, {3.0, elsewhere}},
         {SquelchState::Open, {Change::Open}, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Squelch squelch;
        const Outcome got = run(squelch, c.phases);
        EXPECT_EQ(got.state, c.expected.state);
        EXPECT_EQ(got.changes, c.expected.changes);
        EXPECT_EQ(got.confirmations, c.expected.confirmations);
    }
}

TEST(Squelch, OpensOnTheOffsetItFoundAndRelocksOnTheNewOne) {
    Squelch squelch;
    const SquelchVerdict open = squelch.watch(CLEAR);
    EXPECT_EQ(open.change, Change::Open);
    EXPECT_DOUBLE_EQ(open.offset_hz, 3.0);
    Squelch::Evidence elsewhere = CLEAR;
    elsewhere.best_offset_hz = -30.0;
    elsewhere.here_z = 1.0;
    // One 4 s block passes the 3 s limit in a single call, so the wait is measured in signal time,
    // not in calls.
    elsewhere.block_s = 4.0;
    const SquelchVerdict moved = squelch.watch(elsewhere);
    EXPECT_EQ(moved.change, Change::Relock);
    EXPECT_DOUBLE_EQ(moved.offset_hz, -30.0);
    EXPECT_EQ(squelch.state(), SquelchState::Open);
}

// Here here_z stays at 3.5, unlike the table's relock case where it drops to 1.0. The move also
// leaves the squelch confirmed, though it was opened with false and no proof or machine flag was
// given.
TEST(Squelch, ATentativeOpeningMovesToClearKeyingElsewhereEvenWhileItsOwnShows) {
    Squelch squelch;
    squelch.open(false);
    Squelch::Evidence e = WEAK;
    e.best_z = 8.0;
    e.best_offset_hz = 20.0;
    e.block_s = 3.5;
    EXPECT_EQ(squelch.watch(e).change, Change::Relock);
    EXPECT_TRUE(squelch.confirmed());
    squelch.close();
    EXPECT_FALSE(squelch.locked());
}

} // namespace
