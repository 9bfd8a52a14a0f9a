#include "telmir/core/decode/precise/slicer.hpp"
#include "telmir/core/dsp/order_statistic.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

constexpr std::int64_t LEVEL_SPAN = 190; // the percentiles' window: 1.5 s
constexpr std::int64_t QUIET_SPAN = 60;  // the shortest stretch a noise level is taken over
constexpr std::int64_t LEVEL_EVERY = 16; // steps between updates of the percentiles
constexpr std::size_t MIN_LEVEL_STEPS = 20;
// With about half the time keyed, the 20th percentile lies among the gaps (near the 36th of
// theirs, NOISE_SHARE of their mean power) and the 90th well among full marks.
constexpr double NOISE_PERCENTILE = 0.2;
constexpr double NOISE_SHARE = 0.45;
constexpr double MARK_PERCENTILE = 0.9;
// The two percentiles of noise alone lie ten times apart; closer than this, the window holds
// one steady level.
constexpr double STEADY_SPREAD = 3.0;
constexpr double HYSTERESIS = 0.15; // of the span between the two amplitudes
// Lengths count only while marks stand this far (in power) above the gaps.
constexpr double MIN_CONTRAST = 3.0;
constexpr std::size_t MAX_RUNS = 80;
constexpr std::int64_t EDGE = 2; // steps either side of a mark that may still hold carrier

} // namespace

RoughSlicer::RoughSlicer() {
    _scratch.reserve(LEVEL_SPAN);
    _marks.reserve(MAX_RUNS + 1);
    _gaps.reserve(MAX_RUNS + 1);
}

void RoughSlicer::restart(const StepRing &steps, int half_window) {
    _on = false;
    _noise_level = 0.0;
    _quiet_noise = _quietest_noise(steps, half_window);
    _mark_level = 0.0;
    _snr_held = 0.0;
    _snr_recent.fill(0.0);
    _snr_next = 0;
    _levels_at = steps.first() - LEVEL_SPAN;
    _marks.clear();
    _gaps.clear();
    _run_length = 0;
}

// The noise level of the quietest half second of the steps made so far, in the power of the
// matched window of `half_window` steps either side as slice() measures it. Steps that begin
// inside a tuning carrier, where no noise level is to be had, are judged against it, the noise
// of the gap after the carrier (taken as noise, the carrier was judged key up, and it stood as
// a hum line that the carrier's phase was taken against). Only there: the least of many noisy
// estimates lies below the noise, and in a weak signal it let noise in as rough marks. 0 with
// too few steps.
double RoughSlicer::_quietest_noise(const StepRing &steps, int half_window) {
    const std::int64_t first = steps.first() + half_window;
    const std::int64_t end = steps.end() - half_window;
    double quietest = 0.0;
    for (std::int64_t a = first; a + QUIET_SPAN <= end; a += QUIET_SPAN / 2) {
        _scratch.clear();
        std::complex<double> sum = 0.0;
        for (std::int64_t j = a - half_window; j < a + half_window; ++j) {
            sum += std::complex<double>(steps[j].y);
        }
        for (std::int64_t k = a; k < a + QUIET_SPAN; ++k) {
            sum += std::complex<double>(steps[k + half_window].y);
            _scratch.push_back(std::norm(sum) / (2.0 * half_window + 1.0));
            sum -= std::complex<double>(steps[k - half_window].y);
        }
        const auto rank =
            static_cast<std::size_t>(NOISE_PERCENTILE * static_cast<double>(_scratch.size() - 1));
        const double noise = order_statistic(std::span(_scratch), rank) / NOISE_SHARE;
        quietest = quietest > 0.0 ? std::min(quietest, noise) : noise;
    }
    return quietest;
}

void RoughSlicer::slice(StepRing &steps, std::int64_t k, int half_window) {
    const int h = half_window;
    Step &s = steps[k];
    const std::int64_t a = std::max(steps.first(), k - h);
    const std::int64_t b = std::min(k + h, steps.end() - 1);
    std::complex<double> sum = 0.0;
    for (std::int64_t j = a; j <= b; ++j) {
        sum += std::complex<double>(steps[j].y);
    }
    const auto n = static_cast<double>(b - a + 1);
    _window_steps = 2 * h + 1;
    s.power = static_cast<float>(std::norm(sum) / n);
    if (k - _levels_at >= LEVEL_EVERY) {
        _update_levels(steps, k);
    }
    const double lo = std::sqrt(_noise_level);
    const double hi = std::sqrt(_mark_level);
    const double mid = 0.5 * (lo + hi);
    const double hysteresis = HYSTERESIS * (hi - lo);
    const double amplitude = std::sqrt(static_cast<double>(s.power));
    const bool on = _on ? amplitude > mid - hysteresis : amplitude > mid + hysteresis;
    s.marked = on ? 1 : 0;
    _count_run(on);
    const Step *before = steps.before(k);
    const std::complex<double> y(s.y);
    s.sum_marked = (before ? before->sum_marked : 0.0) + (on ? y : 0.0);
    s.count_marked = (before ? before->count_marked : 0.0) + (on ? 1.0 : 0.0);
    s.sum_marked_at = (before ? before->sum_marked_at : 0.0) + (on ? static_cast<double>(k) : 0.0);
    s.sum_weighted = (before ? before->sum_weighted : 0.0) + y * std::norm(y);
    s.sum_energy = (before ? before->sum_energy : 0.0) + std::norm(y);
    std::complex<double> lag = 0.0;
    if (on && k - LAG >= steps.first() && steps[k - LAG].marked != 0) {
        lag = y * std::conj(std::complex<double>(steps[k - LAG].y));
    }
    s.sum_lag = (before ? before->sum_lag : 0.0) + lag;
    s.sum_lag_size = (before ? before->sum_lag_size : 0.0) + std::abs(lag);
    std::complex<double> long_lag = 0.0;
    if (on && k - LONG_LAG >= steps.first() && steps[k - LONG_LAG].marked != 0) {
        long_lag = y * std::conj(std::complex<double>(steps[k - LONG_LAG].y));
    }
    s.sum_long_lag = (before ? before->sum_long_lag : 0.0) + long_lag;
    s.sum_long_lag_size = (before ? before->sum_long_lag_size : 0.0) + std::abs(long_lag);
    _mark_deep(steps, k);
}

// A mark filling the window sums to n A against noise of power 2 sigma^2 (both components)
// whatever the window, so the mark level over the noise level is 1 + n A^2 / (2 sigma^2).
// A word space or a short fade in the 1.5 s the levels span lowers the ratio for a moment:
// the best of the last three seconds is held. (Held as a decaying maximum, about 3 s to half,
// a +20 dB station's ratio took 14 s to fall to a weak one's after it ended, and the phase of
// the noise that followed was taken over the short window meant for a strong carrier: noise
// turned onto its own phase looks keyed, and was read as letters.)
double RoughSlicer::step_snr() const noexcept {
    return _snr_held;
}

double RoughSlicer::_snr_now() const noexcept {
    if (!(_noise_level > 0.0)) {
        return 0.0;
    }
    return std::max(0.0, 2.0 * (_mark_level / _noise_level - 1.0) / _window_steps);
}

void RoughSlicer::_count_run(bool on) {
    if (on == _on) {
        ++_run_length;
        return;
    }
    if (_run_length > 0 && _mark_level > MIN_CONTRAST * _noise_level) {
        std::vector<double> &runs = _on ? _marks : _gaps;
        runs.push_back(_run_length * STEP_S);
        if (runs.size() > MAX_RUNS) {
            runs.erase(runs.begin());
        }
    }
    _run_length = 1;
    _on = on;
}

// A step counts as key-up only well inside a gap: an edge holds part of the carrier. So the
// step EDGE before k is judged once k is.
void RoughSlicer::_mark_deep(StepRing &steps, std::int64_t k) const {
    const std::int64_t j = k - EDGE;
    if (j < steps.first()) {
        return;
    }
    bool deep = true;
    for (std::int64_t i = std::max(steps.first(), j - EDGE); i <= k; ++i) {
        deep = deep && steps[i].marked == 0;
    }
    Step &g = steps[j];
    g.deep = deep ? 1 : 0;
    const Step *prior = steps.before(j);
    g.sum_unmarked = (prior ? prior->sum_unmarked : 0.0) + (deep ? std::complex<double>(g.y) : 0.0);
    g.count_unmarked = (prior ? prior->count_unmarked : 0.0) + (deep ? 1.0 : 0.0);
}

void RoughSlicer::_update_levels(const StepRing &steps, std::int64_t k) {
    _levels_at = k;
    _scratch.clear();
    for (std::int64_t j = std::max(steps.first(), k - LEVEL_SPAN + 1); j <= k; ++j) {
        _scratch.push_back(static_cast<double>(steps[j].power));
    }
    if (_scratch.size() < MIN_LEVEL_STEPS) {
        return;
    }
    auto at = [this](double fraction) {
        const auto rank =
            static_cast<std::size_t>(fraction * static_cast<double>(_scratch.size() - 1));
        return order_statistic(std::span(_scratch), rank);
    };
    const double low = at(NOISE_PERCENTILE);
    const double high = at(MARK_PERCENTILE);
    // Noise spreads its power over a tenth to ten times the median; a mark that fills the
    // window (a tuning carrier held for seconds) holds it at one level. There is no noise level
    // to be had from it: taken as one, the carrier was judged key up and its end read as
    // letters ("T T T VVV").
    const bool steady = high < STEADY_SPREAD * low;
    if (steady && _noise_level == 0.0) {
        _noise_level = _quiet_noise; // the start lies within it: the noise round it
    }
    if (!(steady && _noise_level > 0.0 && low / NOISE_SHARE > _noise_level)) {
        _noise_level = low / NOISE_SHARE;
    }
    _mark_level = std::max(high, _noise_level);
    _snr_recent[_snr_next] = _snr_now();
    _snr_next = (_snr_next + 1) % _snr_recent.size();
    _snr_held = *std::max_element(_snr_recent.begin(), _snr_recent.end());
}

} // namespace telmir
