// Colour levels of the waterfall: which dB value becomes which entry of the colour map.
#pragma once

#include <cstdint>
#include <span>

namespace telmir {

// Automatic level of a scrolling spectrogram: the darkest colour at the band's noise floor
// (the median level of a row) and the brightest a few dB above the strongest line, so a weak
// keyed carrier stands out from the noise as dashes and dots whatever the input gain. The
// floor and top follow each new row smoothly, the top rising at once to a new strong line and
// sinking slowly after it ends, so the picture does not pump with the keying.
class WaterfallScale {
public:
    static constexpr double HEADROOM_DB = 3.0;  // brightest colour this far above the top line
    static constexpr double MIN_SPAN_DB = 20.0; // noise alone stays in the lower colours
    static constexpr double FLOOR_FOLLOW = 0.1; // share of a new row's floor taken per row
    static constexpr double TOP_FALL = 0.02;    // share of the way down to a lower top per row

    // Takes the levels (dB) of one new row; a row without any finite level is ignored.
    void follow(std::span<const double> levels_db);
    // The first row sets the levels outright; later rows are followed smoothly.
    bool primed() const noexcept { return _primed; }
    double floor_db() const noexcept { return _floor_db; }
    double top_db() const noexcept { return _top_db; }

    // Colour-map entry (0..255) of a level: 0 at or below the floor, 255 at or above the top;
    // NaN gives 0.
    std::uint8_t index(double level_db) const noexcept;

private:
    bool _primed = false;
    double _floor_db = -120.0;
    double _top_db = -100.0;
};

} // namespace telmir
