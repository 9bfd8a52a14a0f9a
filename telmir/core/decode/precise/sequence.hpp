#pragma once

#include "telmir/core/decode/precise/timing.hpp"

#include <cstdint>
#include <vector>

namespace telmir {

// What reads the key as a sequence of marks and gaps offers its reader.
class SequenceDecoder {
public:
    // The best segmentation from the frontier back to the first segment that ends at or before
    // `since`, in time order; the last segment is still open (its length so far). Segments
    // that began before the first step carry start == first step and are marked `clipped`.
    struct Path {
        std::vector<Segment> segments;
        bool first_clipped = false;
    };

    virtual ~SequenceDecoder() = default;
    // Last step pushed (first_step - 1 before any).
    virtual std::int64_t frontier() const noexcept = 0;
    virtual void best_path(const TimingModel &timing, std::int64_t since, Path &out) const = 0;

protected:
    // Puts the segments traced back from the frontier in time order and clips the first at the
    // sequence's first step.
    static void finish_path(std::int64_t first, Path &out);
};

// Viterbi decoding of the key as alternating marks and gaps of explicit durations (a hidden
// semi-Markov model). Each step brings the log-likelihood ratio of "key down" against "key
// up"; a mark's evidence is the sum over its steps, a gap's is zero, and each closed segment
// pays its duration log-probability from the TimingModel. The best segmentation is therefore
// decided over whole elements, never by a per-step threshold: a dip inside a dash has to
// outweigh the improbability of two short marks, and a noise spike inside a word gap the
// cost of an extra element.
class SegmentViterbi : public SequenceDecoder {
public:
    // At least `capacity` steps of history are kept: the longest segment plus the hold-back.
    explicit SegmentViterbi(std::size_t capacity);

    // Starts a new sequence whose first step will be `first_step`, key up.
    void start(std::int64_t first_step);
    bool started() const noexcept { return _started; }
    // Adds the next step's log-likelihood ratio; `boundary` is the log-prior of a segment
    // ending with this step (a known keying grid favours some steps).
    void push(double llr, const TimingModel &timing, double boundary = 0.0);
    std::int64_t frontier() const noexcept override { return _t; }
    // Log-likelihood of the best segmentation so far, to compare timings on the same steps.
    double score() const noexcept;

    void best_path(const TimingModel &timing, std::int64_t since, Path &out) const override;

private:
    struct Cell {
        double prefix = 0.0;   // sum of llr up to this step
        double mark_end = 0.0; // best score with a mark ending here
        double gap_end = 0.0;  // best score with a gap ending here
        int mark_length = 0;
        int gap_length = 0;
        Element mark_kind = Element::Dot;
        Element gap_kind = Element::ElementGap;
    };
    const Cell &_at(std::int64_t t) const noexcept;
    Cell &_at(std::int64_t t) noexcept;
    bool _valid(std::int64_t t) const noexcept { return t >= _first - 1; }

    std::vector<Cell> _cells;
    std::uint64_t _mask = 0;
    bool _started = false;
    std::int64_t _first = 0;
    std::int64_t _t = -1;
    // Long segments: best entry so far (score without the current prefix) and its start.
    double _long_mark = 0.0;
    std::int64_t _long_mark_start = 0;
    double _long_gap = 0.0;
    std::int64_t _long_gap_start = 0;
    double _shift = 0.0; // taken off the scores so far to keep them small
};

} // namespace telmir
