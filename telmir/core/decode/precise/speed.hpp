#pragma once

#include "telmir/core/decode/precise/sequence.hpp"
#include "telmir/core/decode/precise/steps.hpp"
#include "telmir/core/decode/precise/timing.hpp"
#include "telmir/core/decode/precise/work.hpp"

#include <cstdint>
#include <vector>

namespace telmir {

// The rough lengths can fit a multiple or a fraction of the true unit almost as well (three
// dots and a dash in "VVV" look like dashes and a long mark at a third of the speed). The
// sequence decoder settles it: the steps are decoded at each candidate dot and the best overall
// likelihood wins.
class SpeedChooser {
public:
    static constexpr double MIN_DOT_S = 0.025; // 48 WPM
    static constexpr double MAX_DOT_S = 0.3;   // 4 WPM

    SpeedChooser();

    // The dot (seconds) among `fitted`, its multiples and fractions and a ladder of speeds from
    // MIN_DOT_S to MAX_DOT_S that best explains the evidence of steps from..to - 1, each tried
    // at nominal timing on a model of the chooser's own (the sender's is left as it is).
    double choose(const StepRing &steps, std::int64_t from, std::int64_t to, double fitted);
    // The same as a work that spends `budget` as it tries the speeds, the dot left in `dot`;
    // the steps from..to - 1 must not change until it ends.
    Work choose(const StepRing &steps, std::int64_t from, std::int64_t to, double fitted,
                WorkBudget &budget, double &dot);

private:
    struct Trial {
        double dot;
        double score;
    };

    Work _try_ladder(const StepRing &steps, std::int64_t from, std::int64_t to, double fitted,
                     WorkBudget &budget);
    Work _refine(const StepRing &steps, std::int64_t from, std::int64_t to, WorkBudget &budget,
                 Trial &start);
    // The sequence decoder's likelihood of steps from..to - 1 at nominal timing at `dot`.
    double _score(const StepRing &steps, std::int64_t from, std::int64_t to, double dot);

    TimingModel _timing; // the trials'
    SegmentViterbi _trial;
    std::vector<double> _candidates;
    std::vector<Trial> _tried;
    std::vector<double> _starts; // of the basins refined
};

} // namespace telmir
