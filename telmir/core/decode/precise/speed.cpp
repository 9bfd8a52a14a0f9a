#include "telmir/core/decode/precise/speed.hpp"

namespace telmir {

namespace {

constexpr double LADDER_RATIO = 1.4; // between the speeds tried beside the fitted one

} // namespace

SpeedChooser::SpeedChooser() : _trial(StepRing::CAPACITY) {
    _candidates.reserve(32);
}

double SpeedChooser::choose(const StepRing &steps, std::int64_t from, std::int64_t to,
                            double fitted, TimingModel &timing) {
    _candidates.assign({fitted, fitted / 3.0, fitted * 3.0, fitted / 2.0, fitted * 2.0});
    for (double dot = MIN_DOT_S; dot <= MAX_DOT_S; dot *= LADDER_RATIO) {
        _candidates.push_back(dot);
    }
    double best_dot = fitted;
    double best_score = -1e300;
    for (double dot : _candidates) {
        if (dot < MIN_DOT_S || dot > MAX_DOT_S) {
            continue;
        }
        timing.reset(dot);
        _trial.start(from);
        for (std::int64_t k = from; k < to; ++k) {
            _trial.push(static_cast<double>(steps[k].llr), timing);
        }
        const double score = _trial.score();
        if (score > best_score) {
            best_score = score;
            best_dot = dot;
        }
    }
    return best_dot;
}

} // namespace telmir
