#include "telmir/core/decode/precise/step_scorer.hpp"

#include "tests/core/decode/precise/key_pattern.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using telmir::StepRing;
using telmir::StepScorer;
using telmir::test::machine_key;
using telmir::test::tracked_steps;

const std::string TEXT = "VVV CQ DE SAQ PARIS 73 TEST MESSAGE SAQ SAQ";

struct Scored {
    double mark_llr = 0.0; // mean over the key-down steps
    double gap_llr = 0.0;
    int wrong = 0; // steps whose evidence points the wrong way
    double sigma = 0.0;
};

Scored score_all(StepRing &steps, const std::vector<bool> &key) {
    StepScorer scorer;
    scorer.restart(steps);
    const std::int64_t tracked = steps.end();
    scorer.warm_up(steps, tracked);
    Scored out;
    int marks = 0;
    int gaps = 0;
    for (std::int64_t k = 0; k + StepScorer::AHEAD < tracked; ++k) {
        const double llr = scorer.score(steps, k, tracked);
        EXPECT_EQ(static_cast<double>(steps[k].llr), static_cast<double>(static_cast<float>(llr)));
        const bool on = key[static_cast<std::size_t>(k)];
        (on ? out.mark_llr : out.gap_llr) += llr;
        ++(on ? marks : gaps);
        out.wrong += (llr > 0.0) != on ? 1 : 0;
    }
    out.mark_llr /= marks;
    out.gap_llr /= gaps;
    out.sigma = scorer.sigma();
    return out;
}

// Each step's evidence, scored in order after the levels were warmed up on all of them.
std::vector<double> evidence_of(StepRing &steps) {
    StepScorer scorer;
    scorer.restart(steps);
    const std::int64_t tracked = steps.end();
    scorer.warm_up(steps, tracked);
    std::vector<double> llr;
    for (std::int64_t k = 0; k + StepScorer::AHEAD < tracked; ++k) {
        llr.push_back(scorer.score(steps, k, tracked));
    }
    return llr;
}

TEST(StepScorer, EvidencePointsToTheKeyAtItsOwnLevel) {
    // Per-step amplitude 1 over a noise of 0.5 (6 dB per step), and the same with a steady
    // line at the carrier's frequency as strong as the mark, which the key-up level absorbs.
    for (const double line : {0.0, 1.0}) {
        SCOPED_TRACE(line);
        const std::vector<bool> key = machine_key(TEXT, 10.0);
        StepRing steps;
        tracked_steps(steps, key, 1.0, 0.5, line, 7);
        const Scored s = score_all(steps, key);
        EXPECT_NEAR(s.sigma, 0.5, 0.1);
        EXPECT_GT(s.mark_llr, 1.0);
        EXPECT_LT(s.gap_llr, -1.0);
        // For a Gaussian at this contrast about a sixth of the steps fall the wrong side.
        EXPECT_LT(s.wrong, static_cast<int>(key.size()) / 5);
    }
}

// A signal fading every 10 s to a fifth of its strength: in the fades the marks are weaker
// than the level of the last few seconds and must be judged at their own. The long window's
// level, right for a steady weak signal, halves their evidence (about 0.3 instead of 0.6).
TEST(StepScorer, EvidenceFollowsTheKeyThroughFades) {
    std::vector<bool> key;
    for (int i = 0; i < 3; ++i) {
        const std::vector<bool> part = machine_key(TEXT, 10.0);
        key.insert(key.end(), part.begin(), part.end());
    }
    const auto amplitude = [](std::size_t k) {
        return 0.2 + 0.8 * std::abs(std::cos(std::numbers::pi * static_cast<double>(k) / 1250.0));
    };
    StepRing steps;
    tracked_steps(steps, key, amplitude, 0.2, 0.0, 11);
    const std::vector<double> llr = evidence_of(steps);
    double faded_mark = 0.0;
    int faded_marks = 0;
    for (std::size_t i = 0; i < llr.size(); ++i) {
        if (key[i] && amplitude(i) < 0.45) {
            faded_mark += llr[i];
            ++faded_marks;
        }
    }
    ASSERT_GT(faded_marks, 500);
    EXPECT_GT(faded_mark / faded_marks, 0.5);
}

// A steady signal whose text turns sparse for a while (E's a word space apart: the key down
// an eighth of the time, not the usual 45 %): the short window's level falls to about half
// there, and the key-up steps' evidence weakened by a quarter (-1.4 against -1.8 in the
// dense text), so that a weak gap between two marks was lost to them. There the signal must
// be judged at the level it had.
TEST(StepScorer, SparseTextIsJudgedAtTheSignalsLevel) {
    const std::string dense = "PARIS 0000 MMMM JOY QTH ";
    const std::string text = dense + dense + "E E E E E E E E E E E E E E E E " + dense;
    const std::vector<bool> key = machine_key(text, 10.0);
    const std::vector<bool> head = machine_key(dense + dense, 10.0, 10, 0);
    const auto sparse_from = static_cast<std::int64_t>(head.size()) + 200;
    const auto sparse_to = sparse_from + 800;
    StepRing steps;
    tracked_steps(steps, key, 1.0, 0.53, 0.0, 12); // about 0 dB in 220 Hz
    const std::vector<double> llr = evidence_of(steps);
    double sparse_gaps = 0.0;
    double dense_gaps = 0.0;
    int sparse = 0;
    int dense_count = 0;
    for (std::size_t i = 0; i < llr.size(); ++i) {
        if (key[i]) {
            continue;
        }
        const auto k = static_cast<std::int64_t>(i);
        const bool in_sparse = k >= sparse_from && k < sparse_to;
        (in_sparse ? sparse_gaps : dense_gaps) += llr[i];
        ++(in_sparse ? sparse : dense_count);
    }
    ASSERT_GT(sparse, 400);
    sparse_gaps /= sparse;
    dense_gaps /= dense_count;
    EXPECT_LT(sparse_gaps, 0.9 * dense_gaps) << sparse_gaps << " against " << dense_gaps;
}

TEST(StepScorer, NoiseAloneGivesLittleEvidence) {
    const std::vector<bool> key(3000, false);
    StepRing steps;
    tracked_steps(steps, key, 1.0, 0.5, 0.0, 8);
    const Scored s = score_all(steps, key);
    EXPECT_GT(s.gap_llr, -1.0);
    EXPECT_LT(s.gap_llr, 0.0); // leaning towards key up, never towards invented marks
}

TEST(StepScorer, LevelsFollowTheMarksAndKeyingZTellsKeyingFromALine) {
    const std::vector<bool> key = machine_key(TEXT, 10.0);
    StepRing keyed;
    tracked_steps(keyed, key, 2.0, 0.5, 0.0, 9);
    StepScorer scorer;
    scorer.restart(keyed);
    const auto level = scorer.level_over(keyed, 500, 1500);
    ASSERT_TRUE(level);
    EXPECT_NEAR(level->sigma, 0.5, 0.05);
    // The level scales with the share of time keyed, taken as 0.45 until learnt.
    double on = 0.0;
    for (std::size_t i = 500; i <= 1500; ++i) {
        on += key[i] ? 1.0 : 0.0;
    }
    EXPECT_NEAR(level->level, 2.0 * std::sqrt(on / 1001.0 / 0.45), 0.15);
    EXPECT_GT(level->sure, 20.0);
    EXPECT_FALSE(scorer.level_over(keyed, 500, 505)); // too few steps
    EXPECT_GT(telmir::keying_z(keyed, 500, 1500), 20.0);

    StepRing line; // a steady unkeyed carrier, or a hum line, in the same noise
    tracked_steps(line, std::vector<bool>(2000, false), 2.0, 0.5, 1.0, 10);
    EXPECT_LT(std::abs(telmir::keying_z(line, 500, 1500)), 4.0);
}

} // namespace
