#pragma once

#include "telmir/core/decode/precise/sequence.hpp"
#include "telmir/core/decode/precise/timing.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace telmir {

// Viterbi decoding of the key as characters of the code table (a hidden semi-Markov model over
// the code tree). Like SegmentViterbi each step brings the log-likelihood ratio of key down
// against key up and each closed segment pays its duration log-probability, but the state is
// the code read so far within the character: a mark extends it by a dot or a dash (each with
// its own durations), a gap within a character keeps it, and only a whole code of the table
// may end the character. So no element is told from another by its length alone, and a
// stretch of noise or a lost gap that would leave no character is outweighed by one that does.
class CodeViterbi : public SequenceDecoder {
public:
    explicit CodeViterbi(std::size_t capacity);

    void start(std::int64_t first_step);
    bool started() const noexcept { return _started; }
    void push(double llr, const TimingModel &timing, double boundary = 0.0);
    std::int64_t frontier() const noexcept override { return _t; }
    void best_path(const TimingModel &timing, std::int64_t since, Path &out) const override;

private:
    static constexpr int NODES = 52; // the code tree's 51 prefixes and the long mark
    static constexpr int LONG = NODES - 1;

    // Steps a segment's start is sought among, at most. Each score ring is led by a copy of its
    // last PAD steps, so the steps a segment may have begun after always lie side by side in
    // memory, also where the ring wraps round.
    static constexpr std::size_t PAD = 1024;

    // Storage its vector leaves as allocated, so that pages no step has reached yet are never
    // touched: a short recording's decoding uses little of the mark and gap rings.
    template <typename T> struct Unfilled : std::allocator<T> {
        Unfilled() = default;
        template <typename U> Unfilled(const Unfilled<U> &) noexcept {}
        template <typename U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
        template <typename U, typename... A> void construct(U *p, A &&...a) {
            ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
        }
    };
    using Ring = std::vector<float, Unfilled<float>>;

    std::size_t _slot(std::int64_t t) const noexcept {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(t) & _mask);
    }
    // Where step t of node n's ring lies.
    std::size_t _at(int n, std::int64_t t) const noexcept {
        return static_cast<std::size_t>(n) * _stride + PAD + _slot(t);
    }
    void _put(Ring &ring, int n, std::int64_t t, float v) const noexcept {
        const std::size_t s = _slot(t);
        const std::size_t at = static_cast<std::size_t>(n) * _stride + PAD + s;
        ring[at] = v;
        if (s >= _size - PAD) {
            ring[at - _size] = v;
        }
    }
    // The mark that ends at `end` at node n: its length and where it came from.
    int _mark_length(int n, std::int64_t end, const TimingModel &timing) const;
    int _gap_length(int n, std::int64_t end, const TimingModel &timing) const;
    void _follow_beam(std::int64_t t);
    void _drop_out(Ring &ring, const std::array<std::int64_t, NODES> &filled, int n,
                   std::int64_t t);
    void _write(Ring &ring, std::array<std::int64_t, NODES> &filled, int n, std::int64_t t,
                float v);
    // Makes the mark and gap rings' slots up to slot `s` (and some beyond) empty where no step
    // reached them yet, as if the rings had been filled when made; every slot once `s` is _size.
    void _fill_up_to(std::size_t s);

    std::size_t _size = 0;
    // Rings of successive nodes lie a cache line beyond a power of two apart, so that the
    // same step of every node does not fall into the same cache set.
    std::size_t _stride = 0;
    std::uint64_t _mask = 0;
    bool _started = false;
    std::int64_t _first = 0;
    std::int64_t _t = -1;
    std::vector<double> _prefix;
    // Best score with a mark ending at a step that leaves the code at node n; its length is
    // found again when the path is traced back.
    Ring _marks;
    // Best score, less the prefix sum, with a gap within a character ending at a step at node n.
    Ring _gaps;
    // Slots of every node's mark and gap rings made empty so far, from slot 0 (their lead
    // copies were at once). Only empty values are ever written beyond the newest step's slot.
    std::size_t _filled_slots = 0;
    std::vector<std::uint32_t> _long_length; // of the long mark ending at a step
    // Between characters: the best whole character ending at a step (its node), and the best
    // score, less the prefix sum, with a space ending at a step (its length and the node before).
    Ring _ended;
    std::vector<std::uint8_t> _ended_node;
    Ring _space;
    std::vector<std::uint32_t> _space_length;
    std::vector<std::uint8_t> _space_node;
    double _long_mark = 0.0;
    std::int64_t _long_mark_start = 0;
    double _long_gap = 0.0;
    std::int64_t _long_gap_start = 0;
    std::uint8_t _long_gap_node = 0;
    // Last step at which each node's mark, or gap, stood within the beam of the best.
    std::array<std::int64_t, NODES> _mark_alive{};
    std::array<std::int64_t, NODES> _gap_alive{};
    // The nodes whose marks, and gaps, were written at the newest step and the one before.
    struct Followed {
        std::array<std::uint8_t, NODES> mark{};
        std::array<std::uint8_t, NODES> gap{};
        std::size_t marks = 0;
        std::size_t gaps = 0;
        void add_mark(int n) noexcept { mark[marks++] = static_cast<std::uint8_t>(n); }
        void add_gap(int n) noexcept { gap[gaps++] = static_cast<std::uint8_t>(n); }
    };
    Followed _now;
    Followed _was;
    std::int64_t _reach_back = 1; // steps a segment's start is sought among
    // Last step at which each node's mark, or gap, was written.
    std::array<std::int64_t, NODES> _mark_filled{};
    std::array<std::int64_t, NODES> _gap_filled{};
};

} // namespace telmir
