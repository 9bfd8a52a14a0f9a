#pragma once

#include "telmir/core/decode/precise/sequence.hpp"
#include "telmir/core/decode/precise/text_release.hpp"
#include "telmir/core/decode/precise/timing.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace telmir {

// Reads text from the sequence decoder's best segmentation: commits segments once they lie far
// enough behind the newest step (or a gap long enough to end the character has begun after
// them), builds each character from its dots and dashes and ends it on a character or word
// space. Each newly committed segment is handed to `learn` (the sender's timing, the keying
// grid, the level estimates learn from it).
class SegmentReader {
public:
    using Learn = std::function<void(const Segment &)>;

    // Nothing committed, no partial character.
    void reset();
    // A fresh decoding from `first_step`: what was committed before it is not read again.
    void start(std::int64_t first_step);
    // Takes over from another reader whose text ends before step `end`. What this reader
    // committed beside it since then went nowhere, so it is read again; the timing has
    // already learnt it, so it is not learnt again.
    void resume_at(std::int64_t end);
    // Goes back to step `end`, before text read since was dropped: it is read again.
    void rewind(std::int64_t end);
    void clear_character() noexcept { _symbol.clear(); }

    // Commits what the decoder's best path holds up to `hold_steps` behind its frontier, and
    // all before a gap open at the frontier that has surely ended the character, with the
    // character itself: at once with `open_gap_ends`, else once that much of the gap lies
    // behind the hold.
    void commit(const SequenceDecoder &viterbi, const TimingModel &timing, int hold_steps,
                bool open_gap_ends, const Learn &learn, TextCursor &text, std::string &out);
    // Ends the partial character, if any.
    void flush(TextCursor &text, std::string &out);

private:
    void _apply(const Segment &segment, bool learn, const Learn &learner, TextCursor &text,
                std::string &out);

    SequenceDecoder::Path _path;
    std::int64_t _committed = -1; // last step of the last committed segment
    std::int64_t _learnt = -1;    // segments ending here or before were handed to `learn`
    bool _committed_mark = false;
    std::int64_t _last_mark_end = 0;
    std::string _symbol;
};

} // namespace telmir
