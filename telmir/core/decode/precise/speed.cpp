#include "telmir/core/decode/precise/speed.hpp"

#include <algorithm>
#include <array>

namespace telmir {

namespace {

constexpr double LADDER_RATIO = 1.4; // between the speeds tried beside the fitted one
constexpr double SAME_DOT = 1.03;    // candidates this close are tried once
// The best candidates are refined, each in its own basin (candidates this close share one),
// by these ratios, at each as long as it gains (1.1 cubed spans more than half a rung).
constexpr std::size_t BASINS = 2;
constexpr double SAME_BASIN = 1.3;
constexpr std::array<double, 2> REFINE_RATIOS = {1.1, 1.04};
constexpr int MAX_MOVES = 3;
// Work units of one trial (a sequence decoding of up to ten seconds of steps).
constexpr std::int64_t TRIAL_UNITS = 2;

bool near(double a, double b, double ratio) {
    return a < b * ratio && b < a * ratio;
}

} // namespace

SpeedChooser::SpeedChooser() : _timing(StepRing::STEP_S), _trial(StepRing::CAPACITY) {
    _candidates.reserve(32);
    _tried.reserve(32);
    _starts.reserve(BASINS);
}

double SpeedChooser::choose(const StepRing &steps, std::int64_t from, std::int64_t to,
                            double fitted) {
    WorkBudget budget;
    budget.unlimited();
    double dot = fitted;
    const WorkBudget::Use frames(budget);
    Work work = choose(steps, from, to, fitted, budget, dot);
    budget.run(work);
    return dot;
}

Work SpeedChooser::choose(const StepRing &steps, std::int64_t from, std::int64_t to, double fitted,
                          WorkBudget &budget, double &dot) {
    co_await _try_ladder(steps, from, to, fitted, budget);
    // The ladder's rungs lie up to a fifth off the true unit, which can then score below a
    // multiple of it: the best of the few best basins is taken, each refined.
    std::ranges::sort(_tried, [](const Trial &a, const Trial &b) { return a.score > b.score; });
    Trial best = _tried.front();
    _starts.clear();
    for (const Trial &trial : _tried) {
        const bool seen = std::ranges::any_of(
            _starts, [&trial](double start) { return near(start, trial.dot, SAME_BASIN); });
        if (seen) {
            continue;
        }
        _starts.push_back(trial.dot);
        Trial refined = trial;
        co_await _refine(steps, from, to, budget, refined);
        best = refined.score > best.score ? refined : best;
        if (_starts.size() == BASINS) {
            break;
        }
    }
    dot = best.dot;
}

// Scores the fitted dot, its multiples and fractions and the ladder (each distinct dot once).
Work SpeedChooser::_try_ladder(const StepRing &steps, std::int64_t from, std::int64_t to,
                               double fitted, WorkBudget &budget) {
    _candidates.assign({fitted, fitted / 3.0, fitted * 3.0, fitted / 2.0, fitted * 2.0});
    for (double dot = MIN_DOT_S; dot <= MAX_DOT_S; dot *= LADDER_RATIO) {
        _candidates.push_back(dot);
    }
    _tried.clear();
    for (double dot : _candidates) {
        const bool known = std::ranges::any_of(
            _tried, [dot](const Trial &t) { return near(t.dot, dot, SAME_DOT); });
        if (dot >= MIN_DOT_S && dot <= MAX_DOT_S && !known) {
            _tried.push_back({dot, _score(steps, from, to, dot)});
            co_await budget.spend(TRIAL_UNITS);
        }
    }
}

// Walks from `start` while a neighbour scores better, by ever smaller ratios.
Work SpeedChooser::_refine(const StepRing &steps, std::int64_t from, std::int64_t to,
                           WorkBudget &budget, Trial &start) {
    for (double ratio : REFINE_RATIOS) {
        for (int move = 0; move < MAX_MOVES; ++move) {
            const Trial before = start;
            for (double dot : {before.dot * ratio, before.dot / ratio}) {
                if (dot < MIN_DOT_S || dot > MAX_DOT_S) {
                    continue;
                }
                const double score = _score(steps, from, to, dot);
                co_await budget.spend(TRIAL_UNITS);
                if (score > start.score) {
                    start = {dot, score};
                }
            }
            if (start.dot == before.dot) {
                break;
            }
        }
    }
}

double SpeedChooser::_score(const StepRing &steps, std::int64_t from, std::int64_t to, double dot) {
    _timing.reset(dot);
    _trial.start(from);
    for (std::int64_t k = from; k < to; ++k) {
        _trial.push(static_cast<double>(steps[k].llr), _timing);
    }
    return _trial.score();
}

} // namespace telmir
