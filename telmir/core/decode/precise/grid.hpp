#pragma once

#include <span>

namespace telmir {

// A keying machine changes the key only on a fixed grid of dot units. Summed over the units of
// the right grid, the in-phase evidence falls into whole key-down and key-up units, and the
// sum of the squared unit sums is largest; on a grid shifted by half a unit every unit that
// straddles a key change loses. This finds that grid from the evidence itself, which works
// far below the signal level at which single key changes can be placed, and tells how
// clearly it stands out (a hand-sent signal keeps to no grid and shows none).
struct SlotGrid {
    double period = 0.0;   // steps per unit
    double phase = 0.0;    // position of a unit boundary, in steps from the span's start
    double contrast = 0.0; // best over worst alignment of the squared sums, in noise spreads
    // Share of the signal's unit energy lost at the worst alignment: about a quarter for a
    // machine's random text, far less for a hand that keeps to no grid.
    double sharpness = 0.0;
    double score = 0.0; // signal energy per squared unit length, compared across periods
};

// `prefix[i]` is the sum of the steps' in-phase evidence before step i; `noise` the variance
// of one step's evidence. `periods` periods evenly within `range` (relative) of
// `period_guess` are tried.
SlotGrid fit_slot_grid(std::span<const double> prefix, double noise, double period_guess,
                       double range, int periods);

// The best grid within a fifth of `period_guess`, its unit settled as below.
SlotGrid near_slot_grid(std::span<const double> prefix, double noise, double period_guess);

// The unit among the grid and its multiples and fractions: a fraction of the unit fits as well
// as the unit (every key change lies on it too), a multiple clearly worse.
SlotGrid settle_unit(std::span<const double> prefix, double noise, SlotGrid grid);

// The same over all periods from `low_period` to `high_period` (steps), for when the speed is
// not known: coarse on the newest steps, then refined on all of them.
SlotGrid search_slot_grid(std::span<const double> prefix, double noise, double low_period,
                          double high_period);

} // namespace telmir
