#include "telmir/core/decode/precise/slot_reader.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

// Slots held back before their characters are given out.
constexpr double HOLD_S = 2.6;
constexpr long MAX_HOLD_SLOTS = 40;

// Sum of the steps' linear log-likelihood ratios from the first step up to a step position
// (step k spans positions k to k + 1), so a slot need not start or end on a step.
double lin_until(const StepRing &steps, std::int64_t scored, double position) noexcept {
    const double clamped =
        std::clamp(position, static_cast<double>(steps.first()), static_cast<double>(scored));
    const auto k = static_cast<std::int64_t>(std::floor(clamped));
    const double whole = k > steps.first() ? steps[k - 1].sum_lin : 0.0;
    const double part =
        k < scored ? (clamped - static_cast<double>(k)) * static_cast<double>(steps[k].lin) : 0.0;
    return whole + part;
}

} // namespace

SlotReader::SlotReader() {
    _ends.reserve(256);
    _text.reserve(64);
}

void SlotReader::start(const KeyingGrid &grid, const TextCursor &text, std::int64_t first_step) {
    _slots.start(text.end > first_step && text.since_space);
    _ends.clear();
    _committed = 0;
    _next = grid.on_grid(static_cast<double>(std::max(text.end, first_step)));
}

void SlotReader::commit(const StepRing &steps, std::int64_t scored, const KeyingGrid &grid,
                        const TimingModel &timing, bool final, TextCursor &text, std::string &out) {
    const double period = grid.period();
    // The sender's own spaces, in units of the grid: a word space from midway between them.
    const double unit_s = period * STEP_S;
    _slots.set_word_space(
        0.5 * (timing.mean_s(Element::CharGap) + timing.mean_s(Element::WordGap)) / unit_s);
    const std::size_t pushed = _slots.pushed();
    while (_next + period <= static_cast<double>(scored)) {
        const double end = grid.on_grid(_next + period);
        _slots.push(lin_until(steps, scored, end) - lin_until(steps, scored, _next));
        _ends.push_back(end);
        _next = end;
    }
    if (_slots.pushed() == pushed && !final) {
        return; // nothing new to decide
    }
    const auto hold = final ? 0
                            : static_cast<std::size_t>(std::clamp(
                                  std::lround(HOLD_S / (period * STEP_S)), 1L, MAX_HOLD_SLOTS));
    _text.clear();
    std::size_t committed = _slots.commit(hold, _text);
    if (final) {
        committed = _slots.finish(_text);
    }
    if (committed > _committed) {
        const std::size_t used = committed - _committed;
        text.end = static_cast<std::int64_t>(std::ceil(_ends[used - 1]));
        _ends.erase(_ends.begin(), _ends.begin() + static_cast<std::ptrdiff_t>(used));
        _committed = committed;
    }
    // At most one space between words, none before the first.
    for (char c : _text) {
        if (c == ' ') {
            text.space(out);
        } else {
            text.character(out, c);
        }
    }
}

} // namespace telmir
