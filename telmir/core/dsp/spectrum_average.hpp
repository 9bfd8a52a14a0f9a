// The spectrum view's spectrum: averaged over a time constant, with an optional peak hold, and
// the level range it is drawn in.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "telmir/core/dsp/processor.hpp"

namespace telmir {

// Exponential average of a stream of spectra, in power: each spectrum measured `dt` after the
// one before weighs 1 - exp(-dt / tau), so a steady line stands at its level and the noise
// around it settles to its mean, a carrier keyed at half duty reading 3 dB under its key-down
// level. A time constant of 0 shows each spectrum as it is. With the peak hold, the highest
// average each bin reached is kept besides. A spectrum of another length (another resolution)
// starts afresh.
class SpectrumAverage {
public:
    void set_time_constant(double tau_s);
    double time_constant() const noexcept { return _tau_s; }
    // Switching it on starts the held peaks from the average now.
    void set_peak_hold(bool on);
    bool peak_hold() const noexcept { return _peak_hold; }

    void add(const Spectrum &spectrum, double dt_s);
    void reset();

    bool empty() const noexcept { return _power.empty(); }
    // The average in dB (the spectrum's own floor of -200 dB kept) and its frequencies.
    const std::vector<double> &levels_db() const noexcept { return _levels_db; }
    const std::vector<double> &frequencies() const noexcept { return _frequencies; }
    // The held peaks in dB; empty without the peak hold.
    const std::vector<double> &peak_db() const noexcept { return _peak_db; }

private:
    double _tau_s = 0.0;
    bool _peak_hold = false;
    std::vector<double> _power;
    std::vector<double> _levels_db;
    std::vector<double> _frequencies;
    std::vector<double> _peak_db;
};

// A level range of a view in dB, its lower and upper edges.
struct DbRange {
    double bottom_db;
    double top_db;
    friend bool operator==(const DbRange &, const DbRange &) = default;
};

// The range that shows the band of `levels_db` between low_hz and high_hz well: the noise floor
// (the band's 10th percentile) 10 dB above the bottom and its strongest level under the top,
// both edges on whole STEP_DB, at least MIN_SPAN_DB apart. So that the axis does not move with
// every spectrum, `shown` is kept while the floor and the strongest level stay inside it with
// some room. No value when no level lies in the band.
class AutoDbRange {
public:
    static constexpr double STEP_DB = 10.0;
    static constexpr double MIN_SPAN_DB = 40.0;

    static std::optional<DbRange> fitted(std::span<const double> levels_db,
                                         std::span<const double> freqs, double low_hz,
                                         double high_hz);
    // The range to show now, following `fitted` with the hysteresis above.
    static DbRange follow(const DbRange &shown, const DbRange &fitted);
};

} // namespace telmir
