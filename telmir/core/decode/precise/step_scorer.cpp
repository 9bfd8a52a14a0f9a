#include "telmir/core/decode/precise/step_scorer.hpp"
#include "telmir/core/dsp/order_statistic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace telmir {

namespace {

constexpr std::int64_t EDGE = 2;   // steps after the last tracked whose gaps are not yet judged
constexpr double MIN_CLEAN = 10.0; // clean steps needed for a level
// Windows round the step judged: the short one, and the long one a weak signal is judged on.
constexpr std::int64_t LEVEL_BACK = 125;
constexpr std::int64_t LONG_LEVEL_BACK = 600;
constexpr double STEADY_LEVEL = 8.0; // below this, the short window's level is too rough
constexpr double SURE_LEVEL = 4.0;   // a signal clearly present
// A fading signal's level changes faster than the long window follows; there it is taken only
// where the short window's is rougher still. Fading shows as the short window's level lying
// off the long one's beyond its scatter (from the noise, and LEVEL_SPREAD from the share of
// marks varying with the text, measured) over about FADING_RATE^-1 steps: 8 s.
constexpr double FADING_STEADY_LEVEL = 4.0;
constexpr double LEVEL_SPREAD = 0.15;
constexpr double FADING_RATE = 0.001;
constexpr double FADING = 2.0; // mean square disagreement: about 0.6 steady, 4 in a fade
// Up to this a signal is taken as steady (it starts from 1 at a restart, so a fresh one is).
constexpr double STEADY_DISAGREEMENT = 1.0;
constexpr double MAX_DISAGREEMENT = 100.0;
constexpr std::int64_t FADING_EVERY = 8;
// The level had lately: one every LEVEL_EVERY steps, its 90th percentile over 20 s, and the
// share of it a step is judged against at least.
constexpr std::int64_t LEVEL_EVERY = 16;
constexpr std::size_t LEVEL_MEMORY = 160;
constexpr double LEVEL_PERCENTILE = 0.9;
constexpr double REF_SHARE = 0.8;
// A fading signal judged at its own level is still judged at no less than this share of it: a
// word space of two seconds (a slow hand's, a Farnsworth sender's) took the level down with it
// like a fade, and a strong station's noise there read as dots ("ALTERNATOR EON RECEPTION").
// Marks faded further than this are lost in the noise of all but the strongest signals.
constexpr double OWN_SHARE = 0.25;
// Key-up level: the surely key-up steps of the last two seconds, checked every SPACE_EVERY.
constexpr std::int64_t HUM_BACK = 250;
constexpr std::int64_t SPACE_EVERY = 8;
constexpr std::int64_t SPACE_FIRST = 100; // so the first step scored measures it
constexpr std::size_t MIN_SPACE_STEPS = 20;
constexpr double SPACE_SCATTER = 4.0; // standard errors a mean must stand off zero
// Share of the mark level that rough key-up steps may hold through misjudged edges.
constexpr double LEAK_SHARE = 0.15;
// Step noise model: mostly Gaussian, with a small share of much wider errors.
constexpr double OUTLIER_SHARE = 0.01;
constexpr double OUTLIER_WIDTH = 8.0;
constexpr double IMPULSE_Q = 4.5; // quadrature beyond this many sigmas: not a clean step
constexpr double MAX_LLR = 20.0;
constexpr double NOISE_FLOOR = 0.01; // of the mark level (-40 dB)
// Learning the share of time keyed: rate per step of a segment, its bounds.
constexpr double FRACTION_RATE = 0.01;
constexpr double FRACTION_MAX_RATE = 0.5;
constexpr double MIN_FRACTION = 0.25;
constexpr double MAX_FRACTION = 0.65;
constexpr double PAUSE = 1.5; // word gaps longer than this many means are pauses

double log_mixture(double u) {
    const double core = (1.0 - OUTLIER_SHARE) * std::exp(-0.5 * u * u);
    const double tail =
        OUTLIER_SHARE / OUTLIER_WIDTH * std::exp(-0.5 * u * u / (OUTLIER_WIDTH * OUTLIER_WIDTH));
    return std::log(core + tail);
}

} // namespace

StepScorer::StepScorer() {
    _levels.reserve(LEVEL_MEMORY + 1);
    _scratch.reserve(std::max<std::size_t>(LEVEL_MEMORY + 1, HUM_BACK + 1));
}

void StepScorer::restart(const StepRing &steps) {
    _sigma = 0.0;
    _space_level = 0.0;
    _space_at = steps.first() - SPACE_FIRST;
    _levels.clear();
    _level_ref = 0.0;
    _disagreement = 1.0;
    _checked_at = std::numeric_limits<std::int64_t>::max();
}

void StepScorer::warm_up(const StepRing &steps, std::int64_t tracked) {
    for (std::int64_t k = steps.first(); k + AHEAD < tracked; k += LEVEL_EVERY) {
        _update_space_level(steps, k, tracked);
        if (const auto local = _local_level(steps, k, tracked)) {
            _remember_level(local->level);
        }
    }
    _space_at = steps.first() - SPACE_FIRST;
}

// Noise from the quadrature part, mark level from the in-phase moments about the key-up level
// c: E(x - c)^2 - sigma^2 is the mark fraction times the level squared. No decisions enter, so
// where there is no signal the level falls to about zero instead of following noise peaks.
std::optional<StepLevel> StepScorer::level_over(const StepRing &steps, std::int64_t a,
                                                std::int64_t b) const {
    if (b < a) {
        return std::nullopt;
    }
    const double n = steps.window(a, b, &Step::count_clean);
    if (n < MIN_CLEAN) {
        return std::nullopt;
    }
    const double variance = steps.window(a, b, &Step::sum_q2) / n;
    const double c = _space_level;
    const double second = steps.window(a, b, &Step::sum_x2) / n -
                          2.0 * c * steps.window(a, b, &Step::sum_x) / n + c * c;
    StepLevel out;
    out.sigma = std::sqrt(variance);
    out.level = std::sqrt(std::max(0.0, second - variance) / _mark_fraction);
    // How far the excess stands above its own scatter (about 2 sigma^2 / sqrt(n) on noise).
    out.sure = variance > 0.0 ? (second - variance) * std::sqrt(n) / (2.0 * variance) : 0.0;
    if (!(out.sigma > 0.0)) {
        return std::nullopt;
    }
    return out;
}

std::optional<StepLevel> StepScorer::_local_level(const StepRing &steps, std::int64_t k,
                                                  std::int64_t tracked) const {
    return level_over(steps, std::max(steps.first(), k - LEVEL_BACK),
                      std::min(tracked - 1, k + AHEAD));
}

// A weak signal's level is better taken over several seconds: it changes more slowly than a
// short window's estimate scatters, unless the signal fades.
StepLevel StepScorer::_judged_level(const StepRing &steps, std::int64_t k, std::int64_t tracked,
                                    const StepLevel &local) {
    // Whether the signal fades changes slowly: it is checked every few steps.
    const bool check = k < _checked_at || k - _checked_at >= FADING_EVERY;
    std::optional<StepLevel> steady;
    if (check || local.sure < STEADY_LEVEL) {
        steady = level_over(steps, std::max(steps.first(), k - LONG_LEVEL_BACK),
                            std::min(tracked - 1, k + AHEAD));
    }
    if (!steady || steady->sure < SURE_LEVEL) {
        return local;
    }
    if (check) {
        _checked_at = k;
        _follow_fading(local, *steady);
    }
    const double rough_below = _disagreement > FADING ? FADING_STEADY_LEVEL : STEADY_LEVEL;
    if (local.sure >= rough_below) {
        return local;
    }
    StepLevel out = local;
    out.level = steady->level;
    out.sure = steady->sure;
    return out;
}

void StepScorer::_follow_fading(const StepLevel &local, const StepLevel &steady) {
    if (!(local.level > 0.0 && local.sure > 0.0)) {
        return;
    }
    const double rough = 1.0 / (2.0 * local.sure); // a level's scatter from the noise
    const double off = (local.level - steady.level) / steady.level;
    const double z2 = off * off / (rough * rough + LEVEL_SPREAD * LEVEL_SPREAD);
    _disagreement += FADING_RATE * static_cast<double>(FADING_EVERY) *
                     (std::min(z2, MAX_DISAGREEMENT) - _disagreement);
}

// The level the signal has had lately (a high percentile over 20 s): a gap in the
// transmission or a deep fade lowers the local level, but the step is still judged against
// at least a share of this, so noise between transmissions does not turn into dots.
void StepScorer::_remember_level(double level) {
    _levels.push_back(level);
    if (_levels.size() > LEVEL_MEMORY) {
        _levels.erase(_levels.begin());
    }
    _scratch.assign(_levels.begin(), _levels.end());
    const auto rank =
        static_cast<std::size_t>(LEVEL_PERCENTILE * static_cast<double>(_scratch.size() - 1));
    _level_ref = order_statistic(std::span(_scratch), rank);
}

double StepScorer::score(StepRing &steps, std::int64_t k, std::int64_t tracked) {
    if (k - _space_at >= SPACE_EVERY) {
        _update_space_level(steps, k, tracked);
    }
    double llr = 0.0;
    double lin = 0.0;
    if (auto local = _local_level(steps, k, tracked)) {
        // A signal with hardly any noise (a clean recording) would make every slight phase
        // error of a mark look like an impulse: the noise is taken as at least a small share
        // of the mark level.
        _sigma = std::max(local->sigma, NOISE_FLOOR * local->level);
        const StepLevel judged = _judged_level(steps, k, tracked, *local);
        const double level = judged.level;
        if ((k - steps.first()) % LEVEL_EVERY == 0) {
            _remember_level(level);
        }
        const Step &s = steps[k];
        if (std::abs(static_cast<double>(s.q)) <= IMPULSE_Q * _sigma) {
            const double u = (static_cast<double>(s.x) - _space_level) / _sigma;
            // A clearly present signal that fades is judged at its own level through the fade.
            // Any other is judged at no less than a share of the level it had lately: the
            // noise between transmissions is not turned into dots, and a steady signal's
            // window level, which falls short wherever the key is down less than usual (a
            // sparse text, silence in the window), no longer weakens its gaps until two marks
            // run together.
            const bool own = judged.sure >= SURE_LEVEL && _disagreement > STEADY_DISAGREEMENT;
            const double floor = (own ? OWN_SHARE : REF_SHARE) * _level_ref;
            const double m = std::max(level, floor) / _sigma;
            // Beyond either level the step only says more clearly which side it is on: a mark
            // stronger than estimated is still a mark, a dip below the key-up level a gap.
            llr = std::clamp(log_mixture(std::min(u - m, 0.0)) - log_mixture(std::max(u, 0.0)),
                             -MAX_LLR, MAX_LLR);
            lin = std::clamp(m * u - 0.5 * m * m, -MAX_LLR, MAX_LLR);
        }
    }
    Step &step = steps[k];
    step.llr = static_cast<float>(llr);
    step.lin = static_cast<float>(lin);
    const Step *before = steps.before(k);
    step.sum_lin = (before ? before->sum_lin : 0.0) + lin;
    return llr;
}

void StepScorer::learn(const Segment &segment, const TimingModel &timing) {
    const bool pause = segment.kind == Element::WordGap &&
                       segment.length * STEP_S > PAUSE * timing.mean_s(Element::WordGap);
    if (pause || segment.kind == Element::LongMark) {
        return;
    }
    const double mark = is_mark(segment.kind) ? 1.0 : 0.0;
    const double rate = FRACTION_RATE * segment.length;
    _mark_fraction += std::min(rate, FRACTION_MAX_RATE) * (mark - _mark_fraction);
    _mark_fraction = std::clamp(_mark_fraction, MIN_FRACTION, MAX_FRACTION);
}

// Key-up level of the in-phase part. Noise alone leaves it at zero; a steady line at the
// carrier's own frequency (a mains harmonic) shifts it. The surely key-up steps of the last two
// seconds tell: their quadrature mean is the line's alone (the carrier has none there), while
// their in-phase mean also holds the few steps that still carry some carrier. So the level
// moves off zero only when the line shows in quadrature or stands well beyond that leakage,
// and then it is their median.
void StepScorer::_update_space_level(const StepRing &steps, std::int64_t k, std::int64_t tracked) {
    _space_at = k;
    _scratch.clear();
    double sum_x = 0.0;
    double sum_q = 0.0;
    for (std::int64_t j = std::max(steps.first(), k - HUM_BACK); j < tracked - EDGE; ++j) {
        const Step &s = steps[j];
        if (s.deep != 0) {
            _scratch.push_back(static_cast<double>(s.x));
            sum_x += static_cast<double>(s.x);
            sum_q += static_cast<double>(s.q);
        }
    }
    _space_level = 0.0;
    if (_scratch.size() < MIN_SPACE_STEPS || _sigma <= 0.0) {
        return;
    }
    const auto n = static_cast<double>(_scratch.size());
    const double scatter = SPACE_SCATTER * _sigma / std::sqrt(n);
    const bool line =
        std::abs(sum_q / n) > scatter || std::abs(sum_x / n) > scatter + LEAK_SHARE * _level_ref;
    if (!line) {
        return;
    }
    auto mid = _scratch.begin() + static_cast<std::ptrdiff_t>(_scratch.size() / 2);
    std::nth_element(_scratch.begin(), mid, _scratch.end());
    _space_level = *mid;
}

double keying_z(const StepRing &steps, std::int64_t a, std::int64_t b) {
    const double n = steps.window(a, b, &Step::count_clean);
    if (n < MIN_CLEAN) {
        return 0.0;
    }
    const double mean = steps.window(a, b, &Step::sum_x) / n;
    const double spread = steps.window(a, b, &Step::sum_x2) / n - mean * mean;
    const double noise = steps.window(a, b, &Step::sum_q2) / n;
    return noise > 0.0 ? (spread - noise) * std::sqrt(n) / (2.0 * noise) : 0.0;
}

} // namespace telmir
