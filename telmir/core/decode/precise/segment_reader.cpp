#include "telmir/core/decode/precise/segment_reader.hpp"

#include "telmir/core/decode/morse.hpp"

#include <algorithm>

namespace telmir {

namespace {

// Dots and dashes beyond the longest code: the character stays unknown.
constexpr std::size_t MAX_SYMBOL = 8;
// As long as MAX_SYMBOL, so once a ninth element puts it in place, further elements find the
// symbol full and leave it unknown.
constexpr const char *UNKNOWN_SYMBOL = "........";

} // namespace

void SegmentReader::reset() {
    _committed = -1;
    _learnt = -1;
    _committed_mark = false;
    _last_mark_end = 0;
    _symbol.clear();
}

void SegmentReader::start(std::int64_t first_step) {
    _learnt = -1;
    if (_committed < first_step - 1) {
        _committed = first_step - 1;
        _committed_mark = false;
        _symbol.clear();
    }
}

void SegmentReader::resume_at(std::int64_t end) {
    _learnt = std::max(_learnt, _committed);
    _symbol.clear();
    _committed = end - 1;
    _committed_mark = false;
}

void SegmentReader::rewind(std::int64_t end) {
    _symbol.clear();
    _committed = end - 1;
    _learnt = _committed;
    _committed_mark = false;
}

void SegmentReader::commit(const SequenceDecoder &viterbi, const TimingModel &timing,
                           int hold_steps, bool open_gap_ends, const Learn &learn, TextCursor &text,
                           std::string &out) {
    viterbi.best_path(timing, _committed, _path);
    const std::vector<Segment> &segments = _path.segments;
    if (segments.empty()) {
        return;
    }
    // Held back for a while, unless a gap long enough to end the character has begun since: at
    // once where the caller trusts such a gap, else once that much of it lies behind the hold.
    const Segment &open = segments.back();
    std::int64_t limit = viterbi.frontier() - hold_steps;
    const int sure = timing.char_gap_sure();
    const bool ended = !is_mark(open.kind) && open.length >= sure &&
                       (open_gap_ends || open.start + sure - 1 <= limit);
    if (ended) {
        limit = std::max(limit, open.start - 1);
    }
    bool caught_up = true;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const Segment &seg = segments[i];
        if (seg.end() <= _committed) {
            continue;
        }
        if (seg.end() > limit) {
            caught_up = false;
            break;
        }
        const bool mark = is_mark(seg.kind);
        const bool clipped = i == 0 && _path.first_clipped;
        if (seg.start <= _committed && mark == _committed_mark) {
            // The best path now runs the last committed segment on: a gap may still grow
            // into a character or word space; a mark's element is already counted.
            if (!mark) {
                _apply(seg, false, learn, text, out);
            }
        } else if (!(clipped && mark)) {
            _apply(seg, !clipped, learn, text, out);
        } else if (timing.by_length(seg).kind == Element::LongMark) {
            // Cut by the start, a mark teaches no length; but the end of a steady carrier (a
            // tuning carrier) tells the timing that the gap after it is no space.
            learn(seg);
        }
        _committed = seg.end();
        _committed_mark = mark;
    }
    // A gap still open at the newest step has surely ended the character, so the character goes
    // out; the word space waits until the gap is committed like any other segment. Taken from
    // the open gap at once, it was given out before the hold-back had let a weak mark inside
    // the gap show, and such a mark then stood as a word of its own (" E ").
    if (caught_up && ended && open.start > _committed - 1) {
        flush(text, out);
    }
}

void SegmentReader::_apply(const Segment &segment, bool learn, const Learn &learner,
                           TextCursor &text, std::string &out) {
    switch (segment.kind) {
    case Element::Dot:
    case Element::Dash:
        _last_mark_end = segment.end();
        if (_symbol.size() < MAX_SYMBOL) {
            _symbol += segment.kind == Element::Dot ? '.' : '-';
        } else {
            _symbol = UNKNOWN_SYMBOL;
        }
        break;
    case Element::LongMark:
    case Element::CharGap:
        flush(text, out);
        break;
    case Element::ElementGap:
        break;
    case Element::WordGap:
        flush(text, out);
        text.space(out);
        break;
    }
    if (learn && segment.end() > _learnt) {
        learner(segment);
    }
}

void SegmentReader::flush(TextCursor &text, std::string &out) {
    if (_symbol.empty()) {
        return;
    }
    text.character(out, morse_char(_symbol));
    _symbol.clear();
    // One past the last mark's final step, the form resume_at and rewind take: a mark ending at
    // step 119 gives 120.
    text.end = _last_mark_end + 1;
}

} // namespace telmir
