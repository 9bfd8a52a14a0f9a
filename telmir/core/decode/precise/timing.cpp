#include "telmir/core/decode/precise/timing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace telmir {

namespace {

constexpr std::size_t DOT = 0;
constexpr std::size_t DASH = 1;
constexpr std::size_t ELEMENT_GAP = 3;
constexpr std::size_t CHAR_GAP = 4;
constexpr std::size_t WORD_GAP = 5;

// Each kind in the order of Element: dot, dash, (long mark), element, character, word gap.
// How often each kind occurs in plain text and call signs (a share of the marks, or of the
// gaps).
constexpr std::array<double, TimingModel::KINDS> PRIOR_SHARE = {0.55, 0.45, 0.0, 0.64, 0.28, 0.08};
// Least share of the error a segment moves its kind's mean and spread by (per segment; the
// first few move it by 1/(n+1)): rarer kinds follow with fewer segments.
constexpr std::array<double, TimingModel::KINDS> LEARN_SHARE = {0.08, 0.1, 0.0, 0.08, 0.12, 0.2};
// Spread at a reset, as a share of the mean.
constexpr std::array<double, TimingModel::KINDS> START_SPREAD_SHARE = {0.25, 0.2,  0.0,
                                                                       0.3,  0.25, 0.3};
// Nominal lengths in dot units.
constexpr std::array<double, TimingModel::KINDS> NOMINAL_UNITS = {1.0, 3.0, 0.0, 1.0, 3.0, 7.0};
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
constexpr double ELEMENT_GAP_BONUS_NATS = 1.0;
constexpr int REBUILD_EVERY_SEGMENTS = 4;
// No spread is taken narrower than a tenth of a unit, this share of its mean, or this many
// steps (see _density).
constexpr double MIN_SPREAD_UNITS = 0.1;
constexpr double MIN_SPREAD_SHARE = 0.06;
constexpr double MIN_SPREAD_STEPS = 0.6;
// The tables reach this many spreads beyond the longest mean (dash, word gap), and at least
// this many steps.
constexpr double MARK_TABLE_SPREADS = 4.0;
constexpr double GAP_TABLE_SPREADS = 3.0;
constexpr int MIN_MARK_TABLE_STEPS = 4;
constexpr int MIN_GAP_TABLE_STEPS = 8;
constexpr double ELEMENT_END_SPREADS = 3.0; // an element gap surely over
// How far the code table may still read a gap as one within a character (_element_reach), and
// how far apart the element and character gaps must lie for it to.
constexpr double ELEMENT_REACH_SPREADS = 6.0;
constexpr double ELEMENT_REACH_APART_SPREADS = 7.0;
// The rough fit (fit_dot): dots from FIT_MIN_DOT_S to FIT_MAX_DOT_S FIT_DOT_RATIO apart, the
// fewest marks and gaps it takes, each length's spread as a share of its nominal length plus
// FIT_SPREAD_STEPS, its cost capped at FIT_CAP squared spreads, its weight its length over
// FIT_WEIGHT_S within FIT_MIN_WEIGHT..FIT_MAX_WEIGHT; a unit that leaves one element gap to
// more than FIT_GAPS_PER_ELEMENT_GAP gaps, or one dot to more than FIT_MARKS_PER_DOT marks,
// pays FIT_MULTIPLE_COST per weight more (it is a multiple of the true one).
constexpr double FIT_MIN_DOT_S = 0.03;
constexpr double FIT_MAX_DOT_S = 0.3;
constexpr double FIT_DOT_RATIO = 1.02;
constexpr std::size_t FIT_MIN_MARKS = 6;
constexpr std::size_t FIT_MIN_GAPS = 5;
constexpr double FIT_MARK_SPREAD_SHARE = 0.18;
constexpr double FIT_GAP_SPREAD_SHARE = 0.22;
constexpr double FIT_SPREAD_STEPS = 1.5;
constexpr double FIT_CAP = 4.0;
constexpr double FIT_WEIGHT_S = 0.1;
constexpr double FIT_MIN_WEIGHT = 0.3;
constexpr double FIT_MAX_WEIGHT = 3.0;
constexpr double FIT_GAPS_PER_ELEMENT_GAP = 4.0;
constexpr double FIT_MARKS_PER_DOT = 6.0;
constexpr double FIT_MULTIPLE_COST = 2.0;
constexpr double MAD_TO_SPREAD = 1.2533; // mean absolute deviation to a normal spread
// A mark at least this long (in units) is a steady carrier, not marks run together in the
// noise: the gap after it is no space of the sender's.
constexpr double CARRIER_UNITS = 15.0;
// Where the learnt means may go, in units: dots half to one and a half units, dashes 2.2 to
// 4.5, a hand's hurried or Farnsworth-stretched letter gaps (up to 2.5 times their length) and
// word gaps (up to three times).
constexpr double MIN_DOT_UNITS = 0.5;
constexpr double MAX_DOT_UNITS = 1.5;
constexpr double MIN_DASH_UNITS = 2.2;
constexpr double MAX_DASH_UNITS = 4.5;
constexpr double MIN_CHAR_GAP_UNITS = 2.0;
constexpr double MAX_CHAR_GAP_UNITS = 9.0;
constexpr double MIN_WORD_GAP_UNITS = 4.5;
constexpr double MAX_WORD_GAP_UNITS = 30.0;
constexpr double WORD_BEYOND_CHAR_UNITS = 1.5;
// Spaces: how many are needed before they are split into character and word gaps, and how
// clearly the two must stand apart in log length (in their pooled spread, at least
// MIN_LOG_SPREAD, and as a ratio). Two halves of one normal spread stand about 1.6 spreads
// apart; a sender's character and word gaps four and more. Character spaces are several
// times as common as word spaces, so the shorter group must hold at least two and half as
// many as the longer (one hurried space is no group of its own). A gap beyond both the
// longest word gap and PAUSE_WORDS word gaps is a pause, not a space.
constexpr std::size_t MIN_SPACES = 4;
constexpr double MIN_SPACE_UNITS = 1.6;
constexpr double SPLIT_SPREADS = 2.5;
constexpr double SPLIT_RATIO = 1.4;
constexpr double MIN_LOG_SPREAD = 0.05;
constexpr double PAUSE_WORDS = 1.5;

} // namespace

TimingModel::TimingModel(double step_s) : _step_s(step_s) {
    reset(0.1);
}

void TimingModel::reset(double dot_s) {
    _seen.fill(0);
    _spaces_kept = _spaces_next = 0;
    _after_carrier = false;
    _nominal(dot_s);
}

void TimingModel::_nominal(double dot_s) {
    for (std::size_t k = 0; k < KINDS; ++k) {
        _mean[k] = NOMINAL_UNITS[k] * dot_s;
        _spread[k] = START_SPREAD_SHARE[k] * _mean[k];
    }
    _rebuild();
}

void TimingModel::learn(const Segment &decided) {
    const Segment segment = by_length(decided);
    const auto kind = static_cast<std::size_t>(segment.kind);
    const bool carrier =
        segment.kind == Element::LongMark && segment.length * _step_s >= CARRIER_UNITS * dot_s();
    const bool after_carrier = std::exchange(_after_carrier, carrier);
    if (segment.kind == Element::LongMark) {
        return;
    }
    const double length = segment.length * _step_s;
    if (kind == CHAR_GAP || kind == WORD_GAP) {
        // The gap after a steady carrier (a tuning carrier before the message) is no space
        // of the sender's: taken among them, it stretched the word space learnt, and the
        // first words ran together ("VVV VVVCQ").
        if (!after_carrier) {
            _learn_space(length);
        }
        return;
    }
    ++_seen[kind];
    const double rate = std::max(1.0 / (_seen[kind] + 1), LEARN_SHARE[kind]);
    const double error = length - _mean[kind];
    if (_adaptive) {
        _mean[kind] += rate * error;
    }
    // Mean absolute deviation (times sqrt(pi/2) for a normal spread): one misread segment
    // widens it far less than it would a variance.
    _spread[kind] += rate * (MAD_TO_SPREAD * std::abs(error) - _spread[kind]);
    _clamp_means();
    // The tables follow every few segments: one segment moves the model very little.
    if (++_unbuilt >= REBUILD_EVERY_SEGMENTS) {
        _rebuild();
    }
}

void TimingModel::_clamp_means() {
    if (!_adaptive) {
        return;
    }
    const double unit = dot_s();
    _mean[DOT] = std::clamp(_mean[DOT], MIN_DOT_UNITS * unit, MAX_DOT_UNITS * unit);
    _mean[ELEMENT_GAP] = 2.0 * unit - _mean[DOT];
    _mean[DASH] = std::clamp(_mean[DASH], MIN_DASH_UNITS * unit, MAX_DASH_UNITS * unit);
    _mean[CHAR_GAP] =
        std::clamp(_mean[CHAR_GAP], MIN_CHAR_GAP_UNITS * unit, MAX_CHAR_GAP_UNITS * unit);
    _mean[WORD_GAP] = std::clamp(
        _mean[WORD_GAP],
        std::max(_mean[CHAR_GAP] + WORD_BEYOND_CHAR_UNITS * unit, MIN_WORD_GAP_UNITS * unit),
        MAX_WORD_GAP_UNITS * unit);
}

// A gap between characters. It joins the kept spaces; where they fall clearly into two groups
// those are this sender's character and word gaps. Otherwise (too few yet, or a hand whose
// spaces spread into one another) it teaches the kind its length reads as, as marks do.
void TimingModel::_learn_space(double length_s) {
    const double pause = std::max(PAUSE_WORDS * _mean[WORD_GAP], MAX_WORD_GAP_UNITS * dot_s());
    if (length_s > pause) {
        return;
    }
    _spaces[_spaces_next] = length_s;
    _spaces_next = (_spaces_next + 1) % SPACES_KEPT;
    _spaces_kept = std::min(_spaces_kept + 1, SPACES_KEPT);
    if (_split_spaces()) {
        _rebuild();
        return;
    }
    const std::size_t kind =
        gap_kind(static_cast<int>(std::lround(length_s / _step_s))) == Element::WordGap ? WORD_GAP
                                                                                        : CHAR_GAP;
    ++_seen[kind];
    const double rate = std::max(1.0 / (_seen[kind] + 1), LEARN_SHARE[kind]);
    const double error = length_s - _mean[kind];
    if (_adaptive) {
        _mean[kind] += rate * error;
    }
    _spread[kind] += rate * (MAD_TO_SPREAD * std::abs(error) - _spread[kind]);
    _clamp_means();
    if (++_unbuilt >= REBUILD_EVERY_SEGMENTS) {
        _rebuild();
    }
}

// The kept spaces split in two where the spread of their log lengths within the groups is
// least, the longer group holding a tenth to two thirds of them (words are a fifth of the
// spaces of a text; a pause or two is no group). Where the groups stand clearly apart (their
// medians, in the groups' own spread, and as a ratio) they are the character and the word gaps,
// and the model takes them; true then. Gaps shorter than any space (misread while the unit was
// still rough) are left out.
bool TimingModel::_split_spaces() {
    std::array<double, SPACES_KEPT> sorted{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < _spaces_kept; ++i) {
        if (_spaces[i] >= MIN_SPACE_UNITS * dot_s()) {
            sorted[n++] = _spaces[i];
        }
    }
    if (n < MIN_SPACES) {
        return false;
    }
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
    std::array<double, SPACES_KEPT> logs{};
    std::array<double, SPACES_KEPT + 1> sum{};
    std::array<double, SPACES_KEPT + 1> sum2{};
    for (std::size_t i = 0; i < n; ++i) {
        logs[i] = std::log(sorted[i]);
        sum[i + 1] = sum[i] + logs[i];
        sum2[i + 1] = sum2[i] + logs[i] * logs[i];
    }
    auto within = [&](std::size_t a, std::size_t b) { // squared deviations of logs[a, b)
        const double count = static_cast<double>(b - a);
        const double s = sum[b] - sum[a];
        return sum2[b] - sum2[a] - s * s / count;
    };
    const std::size_t fewest_words = std::max<std::size_t>(1, n / 10);
    std::size_t split = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = std::max<std::size_t>(2, (n + 2) / 3); k + fewest_words <= n; ++k) {
        const double cost = within(0, k) + within(k, n);
        if (cost < best) {
            best = cost;
            split = k;
        }
    }
    if (split == 0) {
        return false;
    }
    // The groups' medians, and their mean absolute deviation of the log lengths about them.
    const double low = logs[split / 2];
    const double high = logs[(split + n) / 2];
    double deviation = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        deviation += std::abs(logs[i] - (i < split ? low : high));
    }
    const double spread =
        std::max(MAD_TO_SPREAD * deviation / static_cast<double>(n), MIN_LOG_SPREAD);
    if (!(high - low >= std::log(SPLIT_RATIO) && high - low >= SPLIT_SPREADS * spread)) {
        return false;
    }
    // Each group's median and mean absolute deviation from it, in seconds.
    auto learn_group = [this, &sorted](std::size_t kind, std::size_t a, std::size_t b) {
        const double median = sorted[(a + b) / 2];
        double d = 0.0;
        for (std::size_t i = a; i < b; ++i) {
            d += std::abs(sorted[i] - median);
        }
        if (_adaptive) {
            _mean[kind] = median;
        }
        _spread[kind] = MAD_TO_SPREAD * d / static_cast<double>(b - a);
    };
    learn_group(CHAR_GAP, 0, split);
    learn_group(WORD_GAP, split, n);
    _clamp_means();
    return true;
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
        double best = FIT_CAP;
        double unit = 0.0;
        for (double u : units) {
            const double z = (length - u * dot_s) / (rel * u * dot_s + FIT_SPREAD_STEPS * _step_s);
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
    auto weight = [](double length) {
        return std::clamp(length / FIT_WEIGHT_S, FIT_MIN_WEIGHT, FIT_MAX_WEIGHT);
    };
    double cost = 0.0;
    double dots = 0.0;
    double marks = 0.0;
    for (double m : marks_s) {
        double c = 0.0;
        const double w = weight(m);
        dots += nearest(m, MARK_UNITS, FIT_MARK_SPREAD_SHARE, c) == 1.0 ? w : 0.0;
        marks += w;
        cost += w * c;
    }
    double element_gaps = 0.0;
    double gaps = 0.0;
    for (double g : gaps_s) {
        double c = 0.0;
        const double w = weight(g);
        element_gaps += nearest(g, GAP_UNITS, FIT_GAP_SPREAD_SHARE, c) == 1.0 ? w : 0.0;
        gaps += w;
        cost += w * c;
    }
    // Most gaps separate the elements of a character, and dots are common: a unit that leaves
    // hardly any of either is a multiple of the true one (three dots read as one dash).
    if (FIT_GAPS_PER_ELEMENT_GAP * element_gaps < gaps) {
        cost += FIT_MULTIPLE_COST * gaps;
    }
    if (FIT_MARKS_PER_DOT * dots < marks) {
        cost += FIT_MULTIPLE_COST * marks;
    }
    return cost;
}

double TimingModel::fit_dot(std::span<const double> marks_s, std::span<const double> gaps_s) const {
    if (marks_s.size() < FIT_MIN_MARKS || gaps_s.size() < FIT_MIN_GAPS) {
        return 0.0;
    }
    double best_dot = 0.0;
    double best_cost = std::numeric_limits<double>::infinity();
    for (double dot = FIT_MIN_DOT_S; dot <= FIT_MAX_DOT_S; dot *= FIT_DOT_RATIO) {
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
double TimingModel::_used_spread(std::size_t kind) const noexcept {
    return std::max({_spread[kind], MIN_SPREAD_SHARE * _mean[kind], MIN_SPREAD_UNITS * dot_s(),
                     MIN_SPREAD_STEPS * _step_s});
}

double TimingModel::_density(std::size_t kind, double length_s) const noexcept {
    const double spread = _used_spread(kind);
    const double z = (length_s - _mean[kind]) / spread;
    return PRIOR_SHARE[kind] * std::exp(-0.5 * z * z) / (SQRT_TWO_PI * spread);
}

// Every length is a proper probability: a mixture of the kinds plus a small share of odd
// lengths spread evenly over a span that does not depend on the speed. So decodings at
// different speeds can be compared by their likelihood, and a length that fits no kind (a
// hand-sent oddity, a fade) is still possible at a fixed cost.
void TimingModel::_rebuild() {
    _unbuilt = 0;
    const auto steps = [this](double s) { return static_cast<int>(std::ceil(s / _step_s)); };
    const int max_mark =
        std::max(steps(_mean[DASH] + MARK_TABLE_SPREADS * _spread[DASH]), MIN_MARK_TABLE_STEPS);
    const int max_gap = std::max(steps(_mean[WORD_GAP] + GAP_TABLE_SPREADS * _spread[WORD_GAP]),
                                 MIN_GAP_TABLE_STEPS);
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
            _gap_log[i] += ELEMENT_GAP_BONUS_NATS;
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
    const double e_end = _mean[ELEMENT_GAP] + ELEMENT_END_SPREADS * _spread[ELEMENT_GAP];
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
        return (1.0 - odd) * _density(kind, steps * _step_s) / PRIOR_SHARE[kind] * _step_s;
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
    k.element_steps = _element_reach(k.element_steps, max_element);
    k.space.assign(static_cast<std::size_t>(max_gap) + 1, 0.0F);
    for (int d = 1; d <= max_gap; ++d) {
        k.space[static_cast<std::size_t>(d)] =
            static_cast<float>(std::log(_own_space(d * _step_s) + odd_gap));
    }
}

// A length's probability as a character or word space, the odd lengths' share taken out.
double TimingModel::_own_space(double length_s) const noexcept {
    const double space_share = PRIOR_SHARE[CHAR_GAP] + PRIOR_SHARE[WORD_GAP];
    return (1.0 - ODD_GAP_SHARE) * (_density(CHAR_GAP, length_s) + _density(WORD_GAP, length_s)) /
           space_share * _step_s;
}

// Past the lengths its own spread explains, a gap may still be one within a character as long
// as no space explains it either (up to ELEMENT_REACH_SPREADS spreads, at most halfway to the
// character gap): there both readings cost the odd lengths' share alone, and the code table
// tells which it is. Only for a sender whose element and character gaps lie far apart for
// their spreads: where they blur (deep noise, a timing still rough) a longer reach only lets
// two characters run together. Cut where it fell to that share, a hand's one element gap in a few
// thousand (4.4 spreads long at +20 dB) could only be read as a space, and the character split
// in two ("VIET" for "VIA", "EUIA" for "VIA").
int TimingModel::_element_reach(int own_steps, int max_element) const noexcept {
    const double odd_gap = ODD_GAP_SHARE * _step_s / ODD_GAP_SPAN_S;
    const double reach_s =
        std::min(_mean[ELEMENT_GAP] + ELEMENT_REACH_SPREADS * _used_spread(ELEMENT_GAP),
                 0.5 * (_mean[ELEMENT_GAP] + _mean[CHAR_GAP]));
    int steps = own_steps;
    if (_mean[CHAR_GAP] - _mean[ELEMENT_GAP] <
        ELEMENT_REACH_APART_SPREADS * (_used_spread(CHAR_GAP) + _used_spread(ELEMENT_GAP))) {
        return steps;
    }
    for (int d = own_steps + 1; d <= max_element; ++d) {
        const double l = d * _step_s;
        if (l > reach_s || _own_space(l) > odd_gap) {
            break;
        }
        steps = d;
    }
    return steps;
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
