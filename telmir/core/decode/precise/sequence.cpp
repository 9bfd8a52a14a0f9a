#include "telmir/core/decode/precise/sequence.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace telmir {

namespace {

constexpr double NONE = -1e300;
// Scores grow with time; every so many steps they are shifted back towards zero so that
// comparisons keep their precision over hours.
constexpr std::int64_t RENORMALISE = 4096;

} // namespace

SegmentViterbi::SegmentViterbi(std::size_t capacity)
    : _cells(std::bit_ceil(std::max<std::size_t>(capacity, 2))) {
    _mask = _cells.size() - 1;
}

// The ring's size is a power of two, so a step maps to its cell by a mask (also for the step
// before the first, which may be negative).
SegmentViterbi::Cell &SegmentViterbi::_at(std::int64_t t) noexcept {
    return _cells[static_cast<std::uint64_t>(t) & _mask];
}

const SegmentViterbi::Cell &SegmentViterbi::_at(std::int64_t t) const noexcept {
    return _cells[static_cast<std::uint64_t>(t) & _mask];
}

void SegmentViterbi::start(std::int64_t first_step) {
    _started = true;
    _first = first_step;
    _t = first_step - 1;
    // Either kind of segment may be taken to end just before the first step.
    _at(_t) = Cell{};
    // The first segment began before anything was seen: it costs nothing, whatever its length.
    _long_mark = 0.0;
    _long_gap = 0.0;
    _long_mark_start = _long_gap_start = first_step;
    _shift = 0.0;
}

void SegmentViterbi::push(double llr, const TimingModel &timing, double boundary) {
    const std::int64_t t = _t + 1;
    Cell &c = _at(t);
    c.prefix = _at(t - 1).prefix + llr;
    const auto reach = static_cast<int>(std::min<std::int64_t>(t - _first + 1, 1 << 20));

    // The best length is kept in locals and chosen without a branch: which one wins is
    // unpredictable, and the cells written and read share one array.
    double best = NONE;
    int length = 1;
    const int marks = std::min(timing.max_mark(), reach);
    for (int d = 1; d <= marks; ++d) {
        const Cell &before = _at(t - d);
        const double v = before.gap_end - before.prefix + timing.mark_log(d);
        length = v > best ? d : length;
        best = v > best ? v : best;
    }
    c.mark_length = length;
    if (reach > timing.max_mark()) {
        const Cell &before = _at(t - timing.max_mark() - 1);
        const double entry = before.gap_end - before.prefix + timing.long_mark_log();
        if (entry > _long_mark) {
            _long_mark = entry;
            _long_mark_start = t - timing.max_mark();
        }
    }
    c.mark_kind = timing.mark_kind(c.mark_length);
    if (_long_mark > best) {
        best = _long_mark;
        c.mark_length = static_cast<int>(t - _long_mark_start + 1);
        c.mark_kind = Element::LongMark;
    }
    c.mark_end = best + c.prefix + boundary;

    best = NONE;
    length = 1;
    const int gaps = std::min(timing.max_gap(), reach);
    for (int d = 1; d <= gaps; ++d) {
        const double v = _at(t - d).mark_end + timing.gap_log(d);
        length = v > best ? d : length;
        best = v > best ? v : best;
    }
    c.gap_length = length;
    if (reach > timing.max_gap()) {
        const double entry = _at(t - timing.max_gap() - 1).mark_end + timing.long_gap_log();
        if (entry > _long_gap) {
            _long_gap = entry;
            _long_gap_start = t - timing.max_gap();
        }
    }
    c.gap_kind = timing.gap_kind(c.gap_length);
    if (_long_gap > best) {
        best = _long_gap;
        c.gap_length = static_cast<int>(t - _long_gap_start + 1);
        c.gap_kind = Element::WordGap;
    }
    c.gap_end = best + boundary;
    _t = t;

    if ((t - _first) % RENORMALISE == RENORMALISE - 1) {
        const double prefix = c.prefix;
        const double score = std::max(c.mark_end, c.gap_end);
        for (Cell &cell : _cells) {
            cell.prefix -= prefix;
            cell.mark_end -= score;
            cell.gap_end -= score;
        }
        _long_mark -= score - prefix;
        _long_gap -= score;
        _shift += score;
    }
}

double SegmentViterbi::score() const noexcept {
    const Cell &c = _at(_t);
    return std::max({c.mark_end, c.gap_end, _long_gap, c.prefix + _long_mark}) + _shift;
}

void SegmentViterbi::best_path(const TimingModel &timing, std::int64_t since, Path &out) const {
    out.segments.clear();
    out.first_clipped = false;
    const std::int64_t t = _t;
    if (!_started || t < _first) {
        return;
    }
    const Cell &now = _at(t);
    const auto reach = static_cast<int>(std::min<std::int64_t>(t - _first + 1, 1 << 20));
    // The open segment: the best way the key could be down, or up, since some earlier step.
    double best = NONE;
    bool mark = false;
    int length = 1;
    for (int d = 1; d <= std::min(timing.max_mark(), reach); ++d) {
        const Cell &before = _at(t - d);
        const double v = before.gap_end - before.prefix + now.prefix + timing.open_mark_log(d);
        if (v > best) {
            best = v;
            mark = true;
            length = d;
        }
    }
    // A long segment's entry holds its length cost; an open one is weighed by survival instead.
    const double long_mark = _long_mark - timing.long_mark_log() + timing.open_mark_log(1 << 20);
    const double long_gap = _long_gap - timing.long_gap_log() + timing.open_gap_log(1 << 20);
    if (_long_mark > NONE && now.prefix + long_mark > best) {
        best = now.prefix + long_mark;
        mark = true;
        length = static_cast<int>(t - _long_mark_start + 1);
    }
    for (int d = 1; d <= std::min(timing.max_gap(), reach); ++d) {
        const double v = _at(t - d).mark_end + timing.open_gap_log(d);
        if (v > best) {
            best = v;
            mark = false;
            length = d;
        }
    }
    if (_long_gap > NONE && long_gap > best) {
        mark = false;
        length = static_cast<int>(t - _long_gap_start + 1);
    }
    out.segments.push_back(
        {t - length + 1, length, mark ? timing.mark_kind(length) : timing.gap_kind(length)});
    std::int64_t end = t - length;
    bool want_mark = !mark;
    const auto depth = static_cast<std::int64_t>(_cells.size()) - 2;
    while (end >= _first && end > since && t - end < depth) {
        const Cell &c = _at(end);
        const int len = want_mark ? c.mark_length : c.gap_length;
        const Element kind = want_mark ? c.mark_kind : c.gap_kind;
        out.segments.push_back({end - len + 1, len, kind});
        end -= len;
        want_mark = !want_mark;
    }
    finish_path(_first, out);
}

void SequenceDecoder::finish_path(std::int64_t first, Path &out) {
    std::reverse(out.segments.begin(), out.segments.end());
    if (out.segments.front().start <= first) {
        out.segments.front().length -= static_cast<int>(first - out.segments.front().start);
        out.segments.front().start = first;
        out.first_clipped = true;
    }
}

} // namespace telmir
