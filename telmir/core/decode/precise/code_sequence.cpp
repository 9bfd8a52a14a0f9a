#include "telmir/core/decode/precise/code_sequence.hpp"

#include "telmir/core/decode/morse.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <stdexcept>

namespace telmir {

namespace {

constexpr float NONE = -1e30F;
constexpr std::int64_t RENORMALISE = 8192;
constexpr int ROOT = 0;
// Segments are sought no further back than the rings' lead copies reach (far beyond the
// longest dash or word space at the slowest speed).
constexpr int MAX_WINDOW = 1000;
// States this far (nats) behind the best at their step are not followed. Beams of 4 to 30
// read the same text from the same recordings; the decoding's cost grows with the beam.
constexpr float BEAM = 8.0F;
// Log-probability of one more character: what a character costs beside its elements' timing.
// Without it a weak stretch reads as a run of E's and T's as readily as one longer code.
constexpr float CHARACTER_LOG = -2.0F;
constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::min() / 2;
// Slots of the mark and gap rings made empty at a time, ahead of the steps.
constexpr std::size_t FILL_AHEAD = 512;

// The code tree: node 0 is the empty code, each other node a code reached from its parent by
// one more dot or dash; terminal nodes are codes of the table.
struct Tree {
    int count = 1;
    std::array<int, 52> parent{};
    std::array<Element, 52> element{};
    std::array<std::array<int, 2>, 52> child{};
    std::array<bool, 52> terminal{};
    // Nodes with a child, the root first (held in place: the tree is built on first use, maybe
    // in the middle of a block that must not allocate).
    std::array<int, 52> inner_node{};
    std::size_t inners = 0;
    std::span<const int> inner() const noexcept { return {inner_node.data(), inners}; }
};

Tree make_tree() {
    Tree tree;
    for (auto &c : tree.child) {
        c = {-1, -1};
    }
    tree.parent[0] = -1;
    for (const MorseEntry &entry : MORSE) {
        int n = ROOT;
        for (char c : entry.code) {
            const std::size_t k = c == '-' ? 1 : 0;
            auto &next = tree.child[static_cast<std::size_t>(n)][k];
            if (next < 0) {
                if (tree.count + 1 >= static_cast<int>(tree.parent.size())) {
                    throw std::logic_error("The code table outgrows the code tree");
                }
                next = tree.count++;
                tree.parent[static_cast<std::size_t>(next)] = n;
                tree.element[static_cast<std::size_t>(next)] =
                    k == 1 ? Element::Dash : Element::Dot;
            }
            n = next;
        }
        tree.terminal[static_cast<std::size_t>(n)] = true;
    }
    for (int n = 0; n < tree.count; ++n) {
        const auto &c = tree.child[static_cast<std::size_t>(n)];
        if (c[0] >= 0 || c[1] >= 0) {
            tree.inner_node[tree.inners++] = n;
        }
    }
    return tree;
}

const Tree &tree() {
    static const Tree t = make_tree();
    return t;
}

double wide(float v) {
    return static_cast<double>(v);
}

// The best of end[-d] + table[d] for d = from..to: the best start of a segment ending at `end`.
float best_of(const float *end, const float *table, int from, int to) {
    float best = NONE;
    for (int d = from; d <= to; ++d) {
        const float v = end[-d] + table[d];
        best = v > best ? v : best;
    }
    return best;
}

int arg_best_of(const float *end, const float *table, int from, int to) {
    float best = NONE;
    int length = from;
    for (int d = from; d <= to; ++d) {
        const float v = end[-d] + table[d];
        if (v > best) {
            best = v;
            length = d;
        }
    }
    return length;
}

} // namespace

CodeViterbi::CodeViterbi(std::size_t capacity)
    : _size(std::bit_ceil(std::max<std::size_t>(capacity, 2))) {
    tree(); // built now rather than in the first block decoded
    _mask = _size - 1;
    _stride = PAD + _size + 16;
    _prefix.assign(_size, 0.0);
    _marks.resize(NODES * _stride);
    _gaps.resize(NODES * _stride);
    for (int n = 0; n < NODES; ++n) {
        const auto lead = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(n) * _stride);
        std::fill_n(_marks.begin() + lead, PAD, NONE);
        std::fill_n(_gaps.begin() + lead, PAD, NONE);
    }
    _long_length.assign(_size, 1);
    _ended.assign(_stride, NONE);
    _ended_node.assign(_size, LONG);
    _space.assign(_stride, NONE);
    _space_length.assign(_size, 1);
    _space_node.assign(_size, LONG);
}

void CodeViterbi::start(std::int64_t first_step) {
    _started = true;
    _first = first_step;
    _t = first_step - 1;
    const std::size_t s = _slot(_t);
    _prefix[s] = 0.0;
    for (int n = 0; n < NODES; ++n) {
        _put(_marks, n, _t, NONE);
        _put(_gaps, n, _t, NONE);
    }
    _mark_filled.fill(_t);
    _gap_filled.fill(_t);
    _now = {};
    // The steps begin between characters; the first segment began before anything was seen
    // and costs nothing, whatever its length.
    _put(_ended, 0, _t, 0.0F);
    _ended_node[s] = LONG;
    _put(_space, 0, _t, 0.0F);
    _space_length[s] = 1;
    _space_node[s] = LONG;
    _long_mark = 0.0;
    _long_gap = 0.0;
    _long_mark_start = _long_gap_start = first_step;
    _long_gap_node = LONG;
    _mark_alive.fill(NEVER);
    _gap_alive.fill(NEVER);
}

void CodeViterbi::_fill_up_to(std::size_t s) {
    // The rings' tail beyond slot _size - 1 (never read) is made empty with the last slots.
    const std::size_t all = _stride - PAD;
    if (_filled_slots == all || (_filled_slots > s && s < _size)) {
        return;
    }
    const std::size_t to =
        s >= _size ? all : std::min(std::max(s + 1, _filled_slots + FILL_AHEAD), all);
    for (int n = 0; n < NODES; ++n) {
        const std::size_t from = static_cast<std::size_t>(n) * _stride + PAD + _filled_slots;
        std::fill_n(_marks.begin() + static_cast<std::ptrdiff_t>(from), to - _filled_slots, NONE);
        std::fill_n(_gaps.begin() + static_cast<std::ptrdiff_t>(from), to - _filled_slots, NONE);
    }
    _filled_slots = to;
}

void CodeViterbi::push(double llr, const TimingModel &timing, double boundary) {
    const Tree &tr = tree();
    const TimingModel::KindTables &k = timing.kinds();
    const std::int64_t t = _t + 1;
    const std::size_t s = _slot(t);
    _fill_up_to(s);
    const double prefix = _prefix[_slot(t - 1)] + llr;
    _prefix[s] = prefix;
    const auto reach = static_cast<int>(std::min<std::int64_t>(t - _first + 1, 1 << 20));
    const auto add = static_cast<float>(prefix + boundary);
    _reach_back = std::min<std::int64_t>(timing.max_mark() + k.element_steps + 2,
                                         static_cast<std::int64_t>(PAD));

    _was = _now;
    _now = {};
    // Marks: each extends the code of the gap before it by a dot or a dash.
    const int dots = std::min(k.dot_steps, reach);
    const int dashes = std::min({timing.max_mark(), reach, MAX_WINDOW});
    for (int p : tr.inner()) {
        const auto &child = tr.child[static_cast<std::size_t>(p)];
        if (p != ROOT) {
            if (t - _gap_alive[static_cast<std::size_t>(p)] > dashes) {
                continue;
            }
        }
        const float *from = p == ROOT ? &_space[_at(0, t)] : &_gaps[_at(p, t)];
        if (child[0] >= 0) {
            _write(_marks, _mark_filled, child[0], t, best_of(from, k.dot.data(), 1, dots) + add);
            _now.add_mark(child[0]);
        }
        if (child[1] >= 0) {
            _write(_marks, _mark_filled, child[1], t,
                   best_of(from, k.dash.data(), k.dash_from, dashes) + add);
            _now.add_mark(child[1]);
        }
    }
    if (reach > timing.max_mark()) {
        const double entry =
            wide(_space[_at(0, t - timing.max_mark() - 1)]) + timing.long_mark_log();
        if (entry > _long_mark) {
            _long_mark = entry;
            _long_mark_start = t - timing.max_mark();
        }
    }
    _write(_marks, _mark_filled, LONG, t, static_cast<float>(_long_mark) + add);
    _now.add_mark(LONG);
    _long_length[s] = static_cast<std::uint32_t>(t - _long_mark_start + 1);

    // Gaps within a character keep its code.
    const int elements = std::min({k.element_steps, reach, MAX_WINDOW});
    const auto less = static_cast<float>(boundary - prefix);
    for (int p : tr.inner()) {
        if (p == ROOT) {
            continue;
        }
        if (t - _mark_alive[static_cast<std::size_t>(p)] > elements) {
            continue;
        }
        _write(_gaps, _gap_filled, p, t,
               best_of(&_marks[_at(p, t)], k.element.data(), 1, elements) + less);
        _now.add_gap(p);
    }

    // A character may end here only on a code of the table (or a long mark).
    float ended = _marks[_at(LONG, t)];
    int node = LONG;
    for (std::size_t i = 0; i < _now.marks; ++i) {
        const int n = _now.mark[i];
        const float v = _marks[_at(n, t)];
        if (tr.terminal[static_cast<std::size_t>(n)] && v > ended) {
            ended = v;
            node = n;
        }
    }
    _put(_ended, 0, t, ended + CHARACTER_LOG);
    _ended_node[s] = static_cast<std::uint8_t>(node);

    // Spaces between characters. Their lengths are found again when the path is traced back,
    // unless a long pause wins.
    const int gaps = std::min({timing.max_gap(), reach, MAX_WINDOW});
    double best = wide(best_of(&_ended[_at(0, t)], k.space.data(), 1, gaps));
    if (reach > timing.max_gap()) {
        const std::int64_t e = t - timing.max_gap() - 1;
        const double entry = wide(_ended[_at(0, e)]) + timing.long_gap_log();
        if (entry > _long_gap) {
            _long_gap = entry;
            _long_gap_start = t - timing.max_gap();
            _long_gap_node = _ended_node[_slot(e)];
        }
    }
    _space_length[s] = 0;
    if (_long_gap > best) {
        best = _long_gap;
        _space_length[s] = static_cast<std::uint32_t>(t - _long_gap_start + 1);
        _space_node[s] = _long_gap_node;
    }
    _put(_space, 0, t, static_cast<float>(best + boundary - prefix));
    _t = t;
    for (std::size_t i = 0; i < _was.marks; ++i) {
        _drop_out(_marks, _mark_filled, _was.mark[i], t);
    }
    for (std::size_t i = 0; i < _was.gaps; ++i) {
        _drop_out(_gaps, _gap_filled, _was.gap[i], t);
    }
    _follow_beam(t);

    if ((t - _first) % RENORMALISE == RENORMALISE - 1) {
        _fill_up_to(_size);
        const double z = std::max(wide(_ended[_at(0, t)]), wide(_space[_at(0, t)]) + prefix);
        const auto fz = static_cast<float>(z);
        const auto fzp = static_cast<float>(z - prefix);
        for (double &v : _prefix) {
            v -= prefix;
        }
        for (float &v : _marks) {
            v -= fz;
        }
        for (float &v : _ended) {
            v -= fz;
        }
        for (float &v : _gaps) {
            v -= fzp;
        }
        for (float &v : _space) {
            v -= fzp;
        }
        _long_mark -= z - prefix;
        _long_gap -= z;
    }
}

void CodeViterbi::_follow_beam(std::int64_t t) {
    const auto prefix = static_cast<float>(_prefix[_slot(t)]);
    float best = _space[_at(0, t)] + prefix;
    for (std::size_t i = 0; i < _now.marks; ++i) {
        best = std::max(best, _marks[_at(_now.mark[i], t)]);
    }
    for (std::size_t i = 0; i < _now.gaps; ++i) {
        best = std::max(best, _gaps[_at(_now.gap[i], t)] + prefix);
    }
    const float floor = best - BEAM;
    for (std::size_t i = 0; i < _now.marks; ++i) {
        const int n = _now.mark[i];
        if (_marks[_at(n, t)] >= floor) {
            _mark_alive[static_cast<std::size_t>(n)] = t;
        }
    }
    for (std::size_t i = 0; i < _now.gaps; ++i) {
        const int p = _now.gap[i];
        if (_gaps[_at(p, t)] + prefix >= floor) {
            _gap_alive[static_cast<std::size_t>(p)] = t;
        }
    }
}

// Steps at which a node is not followed hold no path. Only the steps a segment's start can
// be sought among need saying so: those just after it was last followed (marked when it drops
// out, ahead) and those just before it is followed again.
void CodeViterbi::_write(Ring &ring, std::array<std::int64_t, NODES> &filled, int n, std::int64_t t,
                         float v) {
    std::int64_t &f = filled[static_cast<std::size_t>(n)];
    for (std::int64_t j = std::max(f + 1, t - _reach_back); j < t; ++j) {
        _put(ring, n, j, NONE);
    }
    _put(ring, n, t, v);
    f = t;
}

void CodeViterbi::_drop_out(Ring &ring, const std::array<std::int64_t, NODES> &filled, int n,
                            std::int64_t t) {
    if (filled[static_cast<std::size_t>(n)] == t - 1) {
        for (std::int64_t j = t; j < t + _reach_back; ++j) {
            _put(ring, n, j, NONE);
        }
    }
}

int CodeViterbi::_mark_length(int n, std::int64_t end, const TimingModel &timing) const {
    if (n == LONG) {
        return static_cast<int>(_long_length[_slot(end)]);
    }
    const TimingModel::KindTables &k = timing.kinds();
    const int p = tree().parent[static_cast<std::size_t>(n)];
    const float *from = p == ROOT ? &_space[_at(0, end)] : &_gaps[_at(p, end)];
    const auto reach = static_cast<int>(std::min<std::int64_t>(end - _first + 1, 1 << 20));
    if (tree().element[static_cast<std::size_t>(n)] == Element::Dot) {
        return arg_best_of(from, k.dot.data(), 1, std::min(k.dot_steps, reach));
    }
    return arg_best_of(from, k.dash.data(), std::min(k.dash_from, reach),
                       std::min({timing.max_mark(), reach, MAX_WINDOW}));
}

int CodeViterbi::_gap_length(int n, std::int64_t end, const TimingModel &timing) const {
    const TimingModel::KindTables &k = timing.kinds();
    const auto reach = static_cast<int>(std::min<std::int64_t>(end - _first + 1, 1 << 20));
    return arg_best_of(&_marks[_at(n, end)], k.element.data(), 1,
                       std::min({k.element_steps, reach, MAX_WINDOW}));
}

void CodeViterbi::best_path(const TimingModel &timing, std::int64_t since, Path &out) const {
    out.segments.clear();
    out.first_clipped = false;
    const std::int64_t t = _t;
    if (!_started || t < _first) {
        return;
    }
    const Tree &tr = tree();
    const double prefix = _prefix[_slot(t)];
    const auto reach = static_cast<int>(std::min<std::int64_t>(t - _first + 1, 1 << 20));
    enum class State : std::uint8_t { Mark, Gap, Space };
    // The open segment: a mark on from some gap, or a gap on from some mark.
    double best = wide(NONE);
    State state = State::Space;
    int node = ROOT;
    std::int64_t length = 1;
    Element open_kind = Element::WordGap;
    const int marks = std::min({timing.max_mark(), reach, MAX_WINDOW});
    for (int p : tr.inner()) {
        const std::int64_t filled = p == ROOT ? t : _gap_filled[static_cast<std::size_t>(p)];
        if (p != ROOT && t - _gap_alive[static_cast<std::size_t>(p)] > marks) {
            continue;
        }
        const float *from = p == ROOT ? &_space[_at(0, t)] : &_gaps[_at(p, t)];
        for (int d = static_cast<int>(std::max<std::int64_t>(1, t - filled)); d <= marks; ++d) {
            const double v = wide(from[-d]) + prefix + timing.open_mark_log(d);
            if (v > best) {
                best = v;
                open_kind = timing.mark_kind(d);
                length = d;
                state = p == ROOT ? State::Space : State::Gap;
                node = p;
            }
        }
    }
    const double long_mark =
        _long_mark - timing.long_mark_log() + timing.open_mark_log(1 << 20) + prefix;
    if (_long_mark > wide(NONE) && long_mark > best) {
        best = long_mark;
        open_kind = Element::LongMark;
        length = t - _long_mark_start + 1;
        state = State::Space;
        node = ROOT;
    }
    // A gap after a whole character (the best of them, less its cost as such), or within one
    // that is no code yet.
    const int gaps = std::min({timing.max_gap(), reach, MAX_WINDOW});
    const float *ended = &_ended[_at(0, t)];
    for (int d = 1; d <= gaps; ++d) {
        const double v = wide(ended[-d] - CHARACTER_LOG) + timing.open_gap_log(d);
        if (v > best) {
            best = v;
            open_kind = timing.gap_kind(d);
            length = d;
            state = State::Mark;
            node = _ended_node[_slot(t - d)];
        }
    }
    const int elements = std::min({timing.kinds().element_steps, reach, MAX_WINDOW});
    for (int n : tr.inner()) {
        if (n == ROOT || tr.terminal[static_cast<std::size_t>(n)] ||
            t - _mark_alive[static_cast<std::size_t>(n)] > elements) {
            continue;
        }
        const float *from = &_marks[_at(n, t)];
        const auto fresh = static_cast<int>(t - _mark_filled[static_cast<std::size_t>(n)]);
        for (int d = std::max(1, fresh); d <= elements; ++d) {
            const double v = wide(from[-d]) + timing.open_gap_log(d);
            if (v > best) {
                best = v;
                open_kind = Element::ElementGap;
                length = d;
                state = State::Mark;
                node = n;
            }
        }
    }
    const double long_gap = _long_gap - timing.long_gap_log() + timing.open_gap_log(1 << 20);
    if (_long_gap > wide(NONE) && long_gap > best) {
        open_kind = Element::WordGap;
        length = t - _long_gap_start + 1;
        state = State::Mark;
        node = _long_gap_node;
    }
    out.segments.push_back({t - length + 1, static_cast<int>(length), open_kind});
    std::int64_t end = t - length;
    const auto depth = static_cast<std::int64_t>(_size) - 2;
    while (end >= _first && end > since && t - end < depth) {
        Segment seg{0, 1, Element::Dot};
        switch (state) {
        case State::Mark: {
            const int len = _mark_length(node, end, timing);
            seg = {end - len + 1, len,
                   node == LONG ? Element::LongMark : tr.element[static_cast<std::size_t>(node)]};
            const int parent = node == LONG ? ROOT : tr.parent[static_cast<std::size_t>(node)];
            state = parent == ROOT ? State::Space : State::Gap;
            node = parent;
            break;
        }
        case State::Gap: {
            const int len = _gap_length(node, end, timing);
            seg = {end - len + 1, len, Element::ElementGap};
            state = State::Mark;
            break;
        }
        case State::Space: {
            const std::size_t s = _slot(end);
            int len = static_cast<int>(std::min<std::uint32_t>(_space_length[s], 1U << 30));
            if (len == 0) {
                const auto back =
                    static_cast<int>(std::min<std::int64_t>(end - _first + 1, 1 << 20));
                len = arg_best_of(&_ended[_at(0, end)], timing.kinds().space.data(), 1,
                                  std::min({timing.max_gap(), back, MAX_WINDOW}));
                node = _ended_node[_slot(end - len)];
            } else {
                node = _space_node[s];
            }
            const bool word = timing.gap_kind(std::min(len, 1 << 20)) == Element::WordGap;
            seg = {end - len + 1, len, word ? Element::WordGap : Element::CharGap};
            state = State::Mark;
            break;
        }
        }
        out.segments.push_back(seg);
        end -= seg.length;
    }
    finish_path(_first, out);
}

} // namespace telmir
