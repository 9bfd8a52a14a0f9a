#pragma once

#include "telmir/core/decode/precise/keying_grid.hpp"
#include "telmir/core/decode/precise/slots.hpp"
#include "telmir/core/decode/precise/steps.hpp"
#include "telmir/core/decode/precise/text_release.hpp"
#include "telmir/core/decode/precise/timing.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace telmir {

// Reads a machine's keying unit by unit on its grid: each unit gets the sum of its steps'
// linear evidence and the slot decoder chooses whole characters over them, a couple of seconds
// behind the newest step. It starts where the text given out ends.
class SlotReader {
public:
    SlotReader();

    // Starts on the grid at the end of the text given out so far.
    void start(const KeyingGrid &grid, const TextCursor &text, std::int64_t first_step);
    // Reads the units the steps scored so far complete, word spaces told by the sender's
    // timing; at the end of the stream (`final`) decides everything.
    void commit(const StepRing &steps, std::int64_t scored, const KeyingGrid &grid,
                const TimingModel &timing, bool final, TextCursor &text, std::string &out);

private:
    SlotDecoder _slots;
    double _next = 0.0;         // step position where the next slot starts
    std::vector<double> _ends;  // end positions of the uncommitted slots
    std::size_t _committed = 0; // slots behind the committed text
    std::string _text;
};

} // namespace telmir
