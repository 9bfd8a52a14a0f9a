#include "telmir/core/decode/precise/timing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace telmir {

namespace {

constexpr std::size_t DOT = 0;
constexpr std::size_t DASH = 1;
constexpr std::size_t ELEMENT_GAP = 3;
constexpr std::size_t CHAR_GAP = 4;
constexpr std::size_t WORD_GAP = 5;

// How often each kind occurs in plain text and call signs.
constexpr std::array<double, TimingModel::KINDS> PRIOR = {0.55, 0.45, 0.0, 0.64, 0.28, 0.08};
// Learning rate floor per kind: rarer kinds follow with fewer samples.
constexpr std::array<double, TimingModel::KINDS> RATE = {0.08, 0.1, 0.0, 0.08, 0.12, 0.2};
// Starting spread relative to the mean.
constexpr std::array<double, TimingModel::KINDS> START_SPREAD = {0.25, 0.2, 0.0, 0.3, 0.25, 0.3};
constexpr std::array<double, TimingModel::KINDS> UNITS = {1.0, 3.0, 0.0, 1.0, 3.0, 7.0};
// Odd lengths: their share of all marks (gaps) and the span they spread over. Gaps include
// the pauses between words and transmissions.
constexpr double ODD_MARK_SHARE = 0.02;
constexpr double ODD_MARK_SPAN_S = 2.0;
constexpr double ODD_GAP_SHARE = 0.05;
constexpr double ODD_GAP_SPAN_S = 10.0;
constexpr double SQRT_TWO_PI = 2.5066282746310002;
// The sequence decoder takes each segment at its single best length instead of summing over
// the lengths the evidence allows. In a weak signal a one-unit gap between two dots could end
// at any of several steps, and the best length alone undervalues that reading against the
// one dash that swallows it; so element-gap lengths get this much more weight (in nats).
// Without it a hand's dots run together across their gaps (S read as N or A, V as W).
constexpr double ELEMENT_GAP_BONUS = 1.0;
constexpr int REBUILD_EVERY = 4;
constexpr double MIN_SPREAD_UNITS = 0.1;

} // namespace

TimingModel::TimingModel(double step_s) : _step_s(step_s) {
    reset(0.1);
}

void TimingModel::reset(double dot_s) {
    _seen.fill(0);
    _nominal(dot_s);
}

void TimingModel::_nominal(double dot_s) {
    for (std::size_t k = 0; k < KINDS; ++k) {
        _mean[k] = UNITS[k] * dot_s;
        _spread[k] = START_SPREAD[k] * _mean[k];
    }
    _rebuild();
}

void TimingModel::learn(const Segment &segment) {
    const auto kind = static_cast<std::size_t>(segment.kind);
    if (segment.kind == Element::LongMark) {
        return;
    }
    const double length = segment.length * _step_s;
    if (kind == WORD_GAP && length > 1.5 * _mean[WORD_GAP]) {
        return; // a pause, not a word space
    }
    ++_seen[kind];
    const double rate = std::max(1.0 / (_seen[kind] + 1), RATE[kind]);
    const double error = length - _mean[kind];
    if (_adaptive) {
        _mean[kind] += rate * error;
    }
    // Mean absolute deviation (times sqrt(pi/2) for a normal spread): one misread segment
    // widens it far less than it would a variance.
    _spread[kind] += rate * (1.2533 * std::abs(error) - _spread[kind]);
    if (_adaptive) {
        const double unit = dot_s();
        _mean[DOT] = std::clamp(_mean[DOT], 0.5 * unit, 1.5 * unit);
        _mean[ELEMENT_GAP] = 2.0 * unit - _mean[DOT];
        _mean[DASH] = std::clamp(_mean[DASH], 2.2 * unit, 4.5 * unit);
        _mean[CHAR_GAP] = std::clamp(_mean[CHAR_GAP], 2.0 * unit, 5.0 * unit);
        _mean[WORD_GAP] = std::clamp(
            _mean[WORD_GAP], std::max(_mean[CHAR_GAP] + 1.5 * unit, 4.5 * unit), 12.0 * unit);
    }
    // The tables follow every few segments: one segment moves the model very little.
    if (++_unbuilt >= REBUILD_EVERY) {
        _rebuild();
    }
}

void TimingModel::set_unit(double unit_s) {
    if (!_adaptive || !(unit_s > 0.0)) {
        return;
    }
    const double scale = unit_s / dot_s();
    const double weight = 0.5 * (_mean[DOT] - _mean[ELEMENT_GAP]);
    for (std::size_t k : {DOT, DASH, ELEMENT_GAP, CHAR_GAP, WORD_GAP}) {
        _mean[k] *= scale;
    }
    // The weight is a length, not a ratio: put it back unscaled.
    _mean[DOT] = unit_s + weight;
    _mean[ELEMENT_GAP] = unit_s - weight;
    ++_unbuilt;
}

bool TimingModel::bootstrap(std::span<const double> marks_s, std::span<const double> gaps_s) {
    const double dot = fit_dot(marks_s, gaps_s);
    if (dot <= 0.0) {
        return false;
    }
    reset(dot);
    return true;
}

double TimingModel::misfit(std::span<const double> marks_s, std::span<const double> gaps_s,
                           double dot_s) const {
    // Squared distance to the nearest unit multiple, in spreads; capped, so a stray length
    // costs no more than a poor fit. Returns the multiple chosen.
    auto nearest = [this, dot_s](double length, std::span<const double> units, double rel,
                                 double &cost) -> double {
        double best = 4.0;
        double unit = 0.0;
        for (double u : units) {
            const double z = (length - u * dot_s) / (rel * u * dot_s + 1.5 * _step_s);
            if (z * z < best) {
                best = z * z;
                unit = u;
            }
        }
        cost = best;
        return unit;
    };
    constexpr std::array<double, 2> MARK_UNITS = {1.0, 3.0};
    constexpr std::array<double, 3> GAP_UNITS = {1.0, 3.0, 7.0};
    // Longer stretches carry more energy and are rarely made up by noise, so they weigh more;
    // the short fragments a disturbed slicer produces weigh little.
    auto weight = [](double length) { return std::clamp(length / 0.1, 0.3, 3.0); };
    double cost = 0.0;
    double dots = 0.0;
    double marks = 0.0;
    for (double m : marks_s) {
        double c = 0.0;
        const double w = weight(m);
        dots += nearest(m, MARK_UNITS, 0.18, c) == 1.0 ? w : 0.0;
        marks += w;
        cost += w * c;
    }
    double element_gaps = 0.0;
    double gaps = 0.0;
    for (double g : gaps_s) {
        double c = 0.0;
        const double w = weight(g);
        element_gaps += nearest(g, GAP_UNITS, 0.22, c) == 1.0 ? w : 0.0;
        gaps += w;
        cost += w * c;
    }
    // Most gaps separate the elements of a character, and dots are common: a unit that leaves
    // hardly any of either is a multiple of the true one (three dots read as one dash).
    if (4.0 * element_gaps < gaps) {
        cost += 2.0 * gaps;
    }
    if (6.0 * dots < marks) {
        cost += 2.0 * marks;
    }
    return cost;
}

double TimingModel::fit_dot(std::span<const double> marks_s, std::span<const double> gaps_s) const {
    if (marks_s.size() < 6 || gaps_s.size() < 5) {
        return 0.0;
    }
    double best_dot = 0.0;
    double best_cost = std::numeric_limits<double>::infinity();
    for (double dot = 0.03; dot <= 0.3; dot *= 1.02) {
        const double cost = misfit(marks_s, gaps_s, dot);
        if (cost < best_cost) {
            best_cost = cost;
            best_dot = dot;
        }
    }
    return best_dot;
}

// Probability density (per second) of a length under one kind: a normal spread round the mean.
// The spreads are learnt from the lengths the sequence decoder chose, which its own timing pulls
// towards the means; left alone they narrowed to a twentieth of a unit on a hand spreading
// three times that, until its ordinary lengths no longer fitted their kind. So no spread is
// taken narrower than a tenth of the unit.
double TimingModel::_density(std::size_t kind, double length_s) const noexcept {
    const double spread =
        std::max({_spread[kind], 0.06 * _mean[kind], MIN_SPREAD_UNITS * dot_s(), 0.6 * _step_s});
    const double z = (length_s - _mean[kind]) / spread;
    return PRIOR[kind] * std::exp(-0.5 * z * z) / (SQRT_TWO_PI * spread);
}

// Every length is a proper probability: a mixture of the kinds plus a small share of odd
// lengths spread evenly over a span that does not depend on the speed. So decodings at
// different speeds can be compared by their likelihood, and a length that fits no kind (a
// hand-sent oddity, a fade) is still possible at a fixed cost.
void TimingModel::_rebuild() {
    _unbuilt = 0;
    const auto steps = [this](double s) { return static_cast<int>(std::ceil(s / _step_s)); };
    const int max_mark = std::max(steps(_mean[DASH] + 4.0 * _spread[DASH]), 4);
    const int max_gap = std::max(steps(_mean[WORD_GAP] + 3.0 * _spread[WORD_GAP]), 8);
    _mark_log.assign(static_cast<std::size_t>(max_mark) + 1, 0.0);
    _mark_kind.assign(_mark_log.size(), Element::Dot);
    _gap_log.assign(static_cast<std::size_t>(max_gap) + 1, 0.0);
    _gap_kind.assign(_gap_log.size(), Element::ElementGap);
    const double odd_mark = ODD_MARK_SHARE * _step_s / ODD_MARK_SPAN_S;
    const double odd_gap = ODD_GAP_SHARE * _step_s / ODD_GAP_SPAN_S;
    for (int d = 1; d <= max_mark; ++d) {
        const auto i = static_cast<std::size_t>(d);
        const double dot = _density(DOT, d * _step_s);
        const double dash = _density(DASH, d * _step_s);
        _mark_log[i] = std::log((1.0 - ODD_MARK_SHARE) * (dot + dash) * _step_s + odd_mark);
        _mark_kind[i] = dash > dot ? Element::Dash : Element::Dot;
    }
    for (int d = 1; d <= max_gap; ++d) {
        const auto i = static_cast<std::size_t>(d);
        double best = -1.0;
        double sum = 0.0;
        for (std::size_t k : {ELEMENT_GAP, CHAR_GAP, WORD_GAP}) {
            const double v = _density(k, d * _step_s);
            sum += v;
            if (v > best) {
                best = v;
                _gap_kind[i] = static_cast<Element>(k);
            }
        }
        _gap_log[i] = std::log((1.0 - ODD_GAP_SHARE) * sum * _step_s + odd_gap);
        if (_gap_kind[i] == Element::ElementGap) {
            _gap_log[i] += ELEMENT_GAP_BONUS;
        }
    }
    _kind_tables(max_mark, max_gap);
    _long_mark_log = std::log(odd_mark);
    _long_gap_log = std::log(odd_gap);
    _mark_log[0] = _gap_log[0] = -std::numeric_limits<double>::infinity();
    // An open segment has lasted `d` steps so far: its weight is the chance of lasting at
    // least that long (nothing is known yet of how it ends).
    _open_long_mark_log = std::log(0.5 * ODD_MARK_SHARE);
    _open_long_gap_log = std::log(0.5 * ODD_GAP_SHARE);
    _open_mark.assign(_mark_log.size(), 0.0);
    _open_gap.assign(_gap_log.size(), 0.0);
    double beyond = 0.5 * ODD_MARK_SHARE;
    for (int d = max_mark; d >= 1; --d) {
        beyond += std::exp(_mark_log[static_cast<std::size_t>(d)]);
        _open_mark[static_cast<std::size_t>(d)] = std::log(std::min(beyond, 1.0));
    }
    beyond = 0.5 * ODD_GAP_SHARE;
    for (int d = max_gap; d >= 1; --d) {
        beyond += std::exp(_gap_log[static_cast<std::size_t>(d)]);
        _open_gap[static_cast<std::size_t>(d)] = std::log(std::min(beyond, 1.0));
    }
    const double e_end = _mean[ELEMENT_GAP] + 3.0 * _spread[ELEMENT_GAP];
    _char_sure = steps(std::max(e_end, 0.5 * (_mean[ELEMENT_GAP] + _mean[CHAR_GAP])));
}

// The same lengths under each kind alone (its prior share taken out): the code table, not the
// length, tells the kind. Each kind reaches as far as it stands above the odd lengths' floor
// (dots up, dashes down to where the dots end, so no mark length is left without a reading).
void TimingModel::_kind_tables(int max_mark, int max_gap) {
    const double odd_mark = ODD_MARK_SHARE * _step_s / ODD_MARK_SPAN_S;
    const double odd_gap = ODD_GAP_SHARE * _step_s / ODD_GAP_SPAN_S;
    // Probability of a length (in steps) under one kind, the odd lengths' share taken out.
    const auto own = [this](std::size_t kind, int steps) {
        const double odd = kind <= DASH ? ODD_MARK_SHARE : ODD_GAP_SHARE;
        return (1.0 - odd) * _density(kind, steps * _step_s) / PRIOR[kind] * _step_s;
    };
    KindTables &k = _kinds;
    const auto size = static_cast<std::size_t>(max_mark) + 1;
    k.dot.assign(size, 0.0F);
    k.dash.assign(size, 0.0F);
    k.dot_steps = 1;
    k.dash_from = max_mark;
    for (int d = 1; d <= max_mark; ++d) {
        const auto i = static_cast<std::size_t>(d);
        const double dot = own(DOT, d);
        const double dash = own(DASH, d);
        k.dot[i] = static_cast<float>(std::log(dot + odd_mark));
        k.dash[i] = static_cast<float>(std::log(dash + odd_mark));
        if (d * _step_s <= _mean[DOT] || dot > odd_mark) {
            k.dot_steps = d;
        }
        if ((d * _step_s >= _mean[DASH] || dash > odd_mark) && d < k.dash_from) {
            k.dash_from = d;
        }
    }
    k.dash_from = std::min(k.dash_from, k.dot_steps + 1);
    const int max_element = std::max(2, static_cast<int>(std::ceil(_mean[CHAR_GAP] / _step_s)));
    k.element.assign(static_cast<std::size_t>(max_element) + 1, 0.0F);
    k.element_steps = 1;
    for (int d = 1; d <= max_element; ++d) {
        const double gap = own(ELEMENT_GAP, d);
        k.element[static_cast<std::size_t>(d)] = static_cast<float>(std::log(gap + odd_gap));
        if (d * _step_s <= _mean[ELEMENT_GAP] || gap > odd_gap) {
            k.element_steps = d;
        }
    }
    k.space.assign(static_cast<std::size_t>(max_gap) + 1, 0.0F);
    const double space_share = PRIOR[CHAR_GAP] + PRIOR[WORD_GAP];
    for (int d = 1; d <= max_gap; ++d) {
        const double l = d * _step_s;
        const double gap = (1.0 - ODD_GAP_SHARE) * (_density(CHAR_GAP, l) + _density(WORD_GAP, l)) /
                           space_share * _step_s;
        k.space[static_cast<std::size_t>(d)] = static_cast<float>(std::log(gap + odd_gap));
    }
}

Element TimingModel::mark_kind(int steps) const noexcept {
    return steps > max_mark() ? Element::LongMark : _mark_kind[static_cast<std::size_t>(steps)];
}

Element TimingModel::gap_kind(int steps) const noexcept {
    return steps > max_gap() ? Element::WordGap : _gap_kind[static_cast<std::size_t>(steps)];
}

double TimingModel::open_mark_log(int steps) const noexcept {
    return steps > max_mark() ? _open_long_mark_log : _open_mark[static_cast<std::size_t>(steps)];
}

double TimingModel::open_gap_log(int steps) const noexcept {
    return steps > max_gap() ? _open_long_gap_log : _open_gap[static_cast<std::size_t>(steps)];
}

} // namespace telmir
