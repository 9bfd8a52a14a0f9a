#include "telmir/core/decode/precise/keying_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace telmir {

namespace {

constexpr double MIN_DOT_S = 0.025; // 48 WPM
constexpr double MAX_DOT_S = 0.3;   // 4 WPM
// Key changes: how far either side of the decoder's one the exact place is sought (steps).
constexpr int EDGE_REACH = 3;
// Key changes kept and needed, their rms scatter (in periods) to take the grid on and to let it
// go, the share of a period beyond which one is left out of the second fit, and the fitted
// period's greatest distance from the speed's dot.
constexpr std::size_t GRID_EDGES = 40;
constexpr std::size_t GRID_MIN_EDGES = 12;
constexpr double GRID_ENTER = 0.16;
constexpr double GRID_LEAVE = 0.22;
constexpr double GRID_OUTLIER = 0.3;
constexpr double GRID_PLAUSIBLE = 0.1;
constexpr double MAD_TO_SIGMA = 1.4826;
// A segment end's spread round the grid in steps, and the cap on its log-prior.
constexpr double GRID_SPREAD = 0.6;
constexpr double GRID_CAP = 4.0;
constexpr double MIN_SPREAD_STEPS = 0.6;
constexpr double SQRT_TWO_PI = 2.5066282746310002;
// The grid found from the in-phase evidence (see SlotGrid): how often and over how many steps
// it is fitted, the steps it needs, and the contrast and sharpness to take it on and let it go.
constexpr std::int64_t GRID_EVERY = 625;
constexpr std::int64_t GRID_SPAN = 1875;
constexpr std::int64_t GRID_MIN_SPAN = 750;
constexpr int SEARCH_MISSES = 4; // checks twice as often until this many found nothing
// After this many checks found nothing the keying is a hand's: it is checked half as often,
// so that a machine taking over is still found within ten seconds.
constexpr int HAND_MISSES = 8;
constexpr double GRID_CONTRAST_ON = 6.0;
constexpr double GRID_CONTRAST_OFF = 4.0;
// How sharply the evidence falls into whole units (SlotGrid::sharpness), to take a grid on and
// to keep it. A machine's random text loses a quarter of its unit energy or more on the worst
// alignment (short texts of few letters less) and stays above 0.16 while the grid is held. A
// steady hand reaches 0.2 to 0.26 over a few regular characters (a header of V's) and falls
// below 0.14 within seconds, as its stretched spaces and drifting pace shift the grid. Between
// GRID_STEADY and GRID_CLEAR the sharpness is measured well enough to ask for a machine's; from
// GRID_CLEAR on the key changes are placed well enough to show the grid themselves (a machine's
// lie within 0.06 units of it, a steady hand's scatter by 0.1 and more).
constexpr double GRID_SHARP_ON = 0.2;
constexpr double GRID_SHARP_STEADY_ON = 0.24;
constexpr double GRID_SHARP_CLEAR_ON = 0.19;
constexpr double GRID_SHARP_OFF = 0.14;
constexpr double GRID_STEADY = 11.0;
constexpr double GRID_CLEAR = 45.0;
constexpr double GRID_EDGES_ON = 0.075; // rms scatter of the key changes, in units
constexpr double GRID_EDGES_OFF = 0.11;
// Key-down changes kept to tell whether the grid holds from one character to the next, the
// longest stretch between two of them that counts (units), the fewest dot-and-gap pairs that
// give the unit within characters, and the rms slip (units) of the stretches between
// consecutive ones on that unit, to take the grid on and to let it go.
constexpr std::size_t RISES = 32;
constexpr double MAX_RISE_UNITS = 25.0;
constexpr std::size_t MIN_DOT_PAIRS = 4;
constexpr double SLIP_ON = 0.09;
constexpr double SLIP_CONTRAST = 500.0; // where the key changes are placed well enough
constexpr double SLIP_OFF = 0.12;
// Following a grid held: the relative range and number of periods tried.
constexpr double HOLD_RANGE = 0.004;
constexpr int HOLD_PERIODS = 9;
// Searching at all speeds: from this share of the dot to this multiple.
constexpr double WIDE_LOW = 0.4;
constexpr double WIDE_HIGH = 2.5;

} // namespace

KeyingGrid::KeyingGrid() {
    _edges.reserve(GRID_EDGES + 1);
    _rises.reserve(RISES + 1);
    _scratch.reserve(GRID_EDGES + 1);
    _prefix.reserve(GRID_SPAN + 1);
}

void KeyingGrid::restart(std::int64_t first_step) {
    _edges.clear();
    _rises.clear();
    _proposed_unit_s.reset();
    _grid = false;
    _energy_grid = false;
    _grid_judged = false;
    _grid_checked = first_step - GRID_EVERY;
    _grid_misses = 0;
}

// Where exactly the key changed near step `at`: within three steps either way, the split that
// best separates key-up from key-down evidence, interpolated between steps.
void KeyingGrid::record_edge(const StepRing &steps, std::int64_t at, bool rising,
                             std::int64_t scored, const TimingModel &timing) {
    constexpr int REACH = EDGE_REACH;
    if (at - REACH - 1 < steps.first() || at + REACH >= scored) {
        return;
    }
    // score(e): evidence for the new state from step e on, within the window.
    std::array<double, 2 * REACH + 1> score{};
    double tail = 0.0;
    for (int i = 2 * REACH; i >= 0; --i) {
        tail += static_cast<double>(steps[at - REACH + i].llr);
        score[static_cast<std::size_t>(i)] = rising ? tail : -tail;
    }
    const auto best =
        static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    double shift = 0.0;
    if (best > 0 && best < 2 * REACH) {
        const double l = score[static_cast<std::size_t>(best - 1)];
        const double c = score[static_cast<std::size_t>(best)];
        const double r = score[static_cast<std::size_t>(best + 1)];
        const double curvature = l - 2.0 * c + r;
        shift = curvature < 0.0 ? std::clamp(0.5 * (l - r) / curvature, -0.5, 0.5) : 0.0;
    }
    _edges.push_back(static_cast<double>(at - REACH + best) + shift);
    if (rising) {
        _rises.push_back(_edges.back());
        if (_rises.size() > RISES) {
            _rises.erase(_rises.begin());
        }
    }
    if (_edges.size() > GRID_EDGES) {
        _edges.erase(_edges.begin());
    }
    _fit_edges(timing);
}

// A machine sends on a fixed grid of dot units: when the recent key changes all lie close to
// one (phase and period fitted by least squares), the sequence decoder is told to prefer
// segment ends on it. A hand-sent signal fits no grid and decodes without.
void KeyingGrid::_fit_edges(const TimingModel &timing) {
    if (_energy_grid) {
        // The grid found from the evidence itself holds, and with it the unit.
        _proposed_unit_s = _grid_period * STEP_S;
        return;
    }
    if (_grid_judged) {
        _grid = false; // the evidence has shown none: the key changes only bridge the start
        return;
    }
    if (_edges.size() < GRID_MIN_EDGES) {
        _grid = false;
        return;
    }
    double period = _grid ? _grid_period : timing.dot_s() / STEP_S;
    double phase = _grid_phase;
    if (!_grid) {
        // Phase from the edges folded onto one period (a circular mean).
        std::complex<double> sum = 0.0;
        for (double e : _edges) {
            sum += std::polar(1.0, 2.0 * std::numbers::pi * e / period);
        }
        phase = std::arg(sum) / (2.0 * std::numbers::pi) * period;
    }
    // Least squares of e = phase + n period over the edges' grid indices, twice: the second
    // time without the edges far off the first fit (a misjudged edge at low SNR).
    for (int pass = 0; pass < 2; ++pass) {
        const double origin = _edges.back();
        const double base = std::round((origin - phase) / period);
        double count = 0.0, sn = 0.0, se = 0.0, snn = 0.0, sne = 0.0;
        for (double e : _edges) {
            const double n = std::round((e - phase) / period) - base;
            const double r = e - (phase + (n + base) * period);
            if (pass == 1 && std::abs(r) > GRID_OUTLIER * period) {
                continue;
            }
            count += 1.0;
            sn += n;
            se += e;
            snn += n * n;
            sne += n * e;
        }
        const double det = count * snn - sn * sn;
        if (count < static_cast<double>(GRID_MIN_EDGES) || det <= 0.0) {
            _grid = false;
            return;
        }
        period = (count * sne - sn * se) / det;
        phase = (se - period * sn) / count - base * period;
    }
    // Robust scatter of all edges about the grid, in periods (1.4826 MAD).
    _scratch.clear();
    for (double e : _edges) {
        const double x = (e - phase) / period;
        _scratch.push_back(std::abs(x - std::round(x)));
    }
    auto mid = _scratch.begin() + static_cast<std::ptrdiff_t>(_scratch.size() / 2);
    std::nth_element(_scratch.begin(), mid, _scratch.end());
    const double scatter = MAD_TO_SIGMA * *mid;
    const bool plausible = std::abs(period * STEP_S / timing.dot_s() - 1.0) < GRID_PLAUSIBLE;
    _grid = plausible && scatter < (_grid ? GRID_LEAVE : GRID_ENTER);
    if (_grid) {
        _grid_period = period;
        _grid_phase = phase;
        _proposed_unit_s = period * STEP_S;
    }
}

// On the grid a segment's length is fixed by its kind, so the spread the duration model
// charges for (the log of its typical density) is given back to a segment that ends on the
// grid; ending off it costs by how far.
double KeyingGrid::boundary_prior(std::int64_t k, const TimingModel &timing) const noexcept {
    if (!_grid) {
        return 0.0;
    }
    const double x = (static_cast<double>(k + 1) - _grid_phase) / _grid_period;
    const double d = (x - std::round(x)) * _grid_period / GRID_SPREAD;
    const double spread = std::max(timing.spread_s(Element::Dot) / STEP_S, MIN_SPREAD_STEPS);
    const double refund = std::log(SQRT_TWO_PI * spread);
    return std::max(refund - 0.5 * d * d, -GRID_CAP);
}

SlotGrid KeyingGrid::machine_unit(const StepRing &steps, std::int64_t scored, double sigma,
                                  double dot_s) {
    const std::int64_t a = std::max(steps.first(), scored - GRID_SPAN);
    if (scored - a < GRID_MIN_SPAN || sigma <= 0.0) {
        return {};
    }
    _fill_prefix(steps, a, scored);
    const double dot = dot_s / STEP_S;
    const SlotGrid fit =
        search_slot_grid(_prefix, sigma * sigma, std::max(WIDE_LOW * dot, MIN_DOT_S / STEP_S),
                         std::min(WIDE_HIGH * dot, MAX_DOT_S / STEP_S));
    return _stands(fit, false) ? fit : SlotGrid{};
}

// Fits the keying grid to the in-phase evidence of the last fifteen seconds every few seconds:
// widely round the speed found while none is held, narrowly round the grid held.
void KeyingGrid::check(const StepRing &steps, std::int64_t scored, double sigma,
                       const TimingModel &timing) {
    // A grid held is checked every few seconds; right after locking, while none is found yet,
    // twice as often.
    const bool searching = !_energy_grid && _grid_misses < SEARCH_MISSES;
    const bool hand = !_energy_grid && _grid_misses >= HAND_MISSES;
    const std::int64_t every = searching ? GRID_EVERY / 2 : hand ? 2 * GRID_EVERY : GRID_EVERY;
    if (scored - _grid_checked < every) {
        return;
    }
    const std::int64_t a = std::max(steps.first(), scored - GRID_SPAN);
    if (scored - a < GRID_MIN_SPAN || sigma <= 0.0) {
        return;
    }
    _grid_checked = scored;
    _fill_prefix(steps, a, scored);
    const double noise = sigma * sigma;
    SlotGrid fit = _energy_grid ? _hold(noise) : _find(noise, timing);
    // A steady hand can gather nearly a machine's share of its energy into whole units for a
    // while; on a clear signal its key changes give it away.
    if (fit.period > 0.0 && fit.contrast >= GRID_CLEAR) {
        const double scatter = _edge_scatter(fit.period, static_cast<double>(a) + fit.phase);
        if (scatter > (_energy_grid ? GRID_EDGES_OFF : GRID_EDGES_ON) ||
            (fit.contrast >= SLIP_CONTRAST &&
             _slip(fit.period) > (_energy_grid ? SLIP_OFF : SLIP_ON))) {
            fit = SlotGrid{};
        }
    }
    _energy_grid = fit.period > 0.0;
    _grid_judged = true;
    if (!_energy_grid) {
        _grid = false; // the evidence shows no grid, whatever single key changes suggest
        return;
    }
    _grid = true;
    _grid_period = fit.period;
    _grid_phase = static_cast<double>(a) + fit.phase;
    _proposed_unit_s = fit.period * STEP_S;
}

// Robust scatter of the recent key changes about a grid, in units (1.4826 times the median
// distance from their typical offset, which absorbs where within its step an edge is put).
double KeyingGrid::_edge_scatter(double period, double phase) {
    if (_edges.size() < GRID_MIN_EDGES) {
        return 0.0; // too few to tell: the evidence alone decides
    }
    _scratch.clear();
    for (double e : _edges) {
        const double x = (e - phase) / period;
        _scratch.push_back(x - std::round(x));
    }
    // Their circular mean is the offset.
    std::complex<double> sum = 0.0;
    for (double r : _scratch) {
        sum += std::polar(1.0, 2.0 * std::numbers::pi * r);
    }
    const double offset = std::arg(sum) / (2.0 * std::numbers::pi);
    for (double &r : _scratch) {
        const double d = r - offset;
        r = std::abs(d - std::round(d));
    }
    auto mid = _scratch.begin() + static_cast<std::ptrdiff_t>(_scratch.size() / 2);
    std::nth_element(_scratch.begin(), mid, _scratch.end());
    return MAD_TO_SIGMA * *mid;
}

// How far the keying slips off whole units between characters, in units (rms). A keyer whose
// letter spaces are no whole number of units (a Farnsworth keyer's 4.5 to 7.5) keeps each
// character on a grid of its own; the grid that gathers the most energy then takes a period a
// little off the unit, so that short characters stay on it, and the long ones (figures) lost
// elements at +20 dB. The unit within characters is told by a dot and its gap (two units
// whatever the weight), and on it every stretch from one key-down change to the next is a
// whole number of units on a machine's grid. 0 with too few to tell.
double KeyingGrid::_slip(double period) {
    _scratch.clear();
    for (std::size_t i = 1; i < _rises.size(); ++i) {
        const double d = _rises[i] - _rises[i - 1];
        if (std::lround(d / period) == 2) {
            _scratch.push_back(0.5 * d);
        }
    }
    if (_scratch.size() < MIN_DOT_PAIRS) {
        return 0.0;
    }
    auto mid = _scratch.begin() + static_cast<std::ptrdiff_t>(_scratch.size() / 2);
    std::nth_element(_scratch.begin(), mid, _scratch.end());
    const double unit = *mid;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 1; i < _rises.size(); ++i) {
        const double units = (_rises[i] - _rises[i - 1]) / unit;
        if (units <= MAX_RISE_UNITS) {
            const double r = units - std::round(units);
            sum += r * r;
            ++count;
        }
    }
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// Running sums of the in-phase evidence from step a to the newest scored one.
void KeyingGrid::_fill_prefix(const StepRing &steps, std::int64_t a, std::int64_t scored) {
    _prefix.assign(1, 0.0);
    for (std::int64_t k = a; k < scored; ++k) {
        // The clean part of the step only, as the level estimates take it.
        const Step *before = steps.before(k);
        const double x = steps[k].sum_x - (before ? before->sum_x : 0.0);
        _prefix.push_back(_prefix.back() + x);
    }
}

bool KeyingGrid::_stands(const SlotGrid &fit, bool held) const noexcept {
    const bool plausible = fit.period * STEP_S >= MIN_DOT_S && fit.period * STEP_S <= MAX_DOT_S;
    const double sharp = held                          ? GRID_SHARP_OFF
                         : fit.contrast >= GRID_CLEAR  ? GRID_SHARP_CLEAR_ON
                         : fit.contrast >= GRID_STEADY ? GRID_SHARP_STEADY_ON
                                                       : GRID_SHARP_ON;
    return plausible && fit.sharpness >= sharp &&
           fit.contrast >= (held ? GRID_CONTRAST_OFF : GRID_CONTRAST_ON);
}

// Follows the grid held, narrowly; an empty grid once it no longer stands out.
SlotGrid KeyingGrid::_hold(double noise) const {
    const SlotGrid fit = fit_slot_grid(_prefix, noise, _grid_period, HOLD_RANGE, HOLD_PERIODS);
    return _stands(fit, true) ? fit : SlotGrid{};
}

// Looks for a grid near the speed found so far and, less and less often while none is found,
// at all speeds within reach (in deep noise the speed found may be far off); the one that
// explains the evidence best wins.
SlotGrid KeyingGrid::_find(double noise, const TimingModel &timing) {
    const double dot = timing.dot_s() / STEP_S;
    const SlotGrid near = near_slot_grid(_prefix, noise, dot);
    SlotGrid wide;
    ++_grid_misses;
    if ((_grid_misses & (_grid_misses - 1)) == 0) {
        wide = search_slot_grid(_prefix, noise, std::max(WIDE_LOW * dot, MIN_DOT_S / STEP_S),
                                std::min(WIDE_HIGH * dot, MAX_DOT_S / STEP_S));
    }
    const SlotGrid &best = wide.period > 0.0 && wide.score > near.score ? wide : near;
    return _stands(best, false) ? best : SlotGrid{};
}

} // namespace telmir
