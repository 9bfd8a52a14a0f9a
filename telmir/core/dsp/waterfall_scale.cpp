/*
 * Keeps a dB floor and top that follow() moves with each row, and index() maps a level between
 * them to 0..255.
 */
#include "telmir/core/dsp/waterfall_scale.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "telmir/core/dsp/numeric.hpp"

namespace telmir {

void WaterfallScale::follow(std::span<const double> levels_db) {
    // Scratch kept across rows: this runs on every tick.
    thread_local std::vector<double> finite;
    finite.clear();
    double strongest = -std::numeric_limits<double>::infinity();
    for (const double level : levels_db) {
        if (std::isfinite(level)) {
            finite.push_back(level);
            strongest = std::max(strongest, level);
        }
    }
    if (finite.empty()) {
        return;
    }
    const double floor = percentile_in_place(finite, 50.0);
    const double top = std::max(strongest + HEADROOM_DB, floor + MIN_SPAN_DB);
    if (!_primed) {
        _floor_db = floor;
        _top_db = top;
        _primed = true;
        return;
    }
    _floor_db += FLOOR_FOLLOW * (floor - _floor_db);
    // With the top at -40, a row asking for -60 lowers it by 0.4 to -40.4; one asking for -30 sets
    // -30 at once.
    _top_db = top > _top_db ? top : _top_db + TOP_FALL * (top - _top_db);
    // The division in index() relies on the top staying above the floor.
    _top_db = std::max(_top_db, _floor_db + MIN_SPAN_DB);
}

std::uint8_t WaterfallScale::index(double level_db) const noexcept {
    const double t = (level_db - _floor_db) / (_top_db - _floor_db);
    // Negated so that NaN also returns here, before the integer conversion.
    if (!(t > 0.0)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::lround(std::min(t, 1.0) * 255.0));
}

} // namespace telmir
