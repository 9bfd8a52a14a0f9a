/*
 * Averages spectra in linear power and picks the dB range to draw them in. Each add() updates
 * _power, derives _levels_db from it and then raises the held peaks from those averaged levels,
 * not from the raw input. The range functions keep no state: the caller passes the result of
 * fitted() to follow() with the range now shown.
 */
#include "telmir/core/dsp/spectrum_average.hpp"

#include <algorithm>
#include <cmath>

#include "telmir/core/dsp/numeric.hpp"

namespace telmir {

namespace {

double power_of(double level_db) {
    return std::pow(10.0, level_db / 10.0);
}

double level_of(double power) {
    return power > 0.0 ? 10.0 * std::log10(power) : -200.0;
}

} // namespace

void SpectrumAverage::set_time_constant(double tau_s) {
    _tau_s = std::max(0.0, tau_s);
}

void SpectrumAverage::set_peak_hold(bool on) {
    _peak_hold = on;
    _peak_db = on ? _levels_db : std::vector<double>();
}

void SpectrumAverage::add(const Spectrum &spectrum, double dt_s) {
    const std::size_t n = spectrum.levels.size();
    // Bins on other frequencies start afresh too, even when their number is unchanged.
    const bool fresh = n != _power.size() || spectrum.frequencies != _frequencies;
    // With dt equal to tau the weight is 1 - exp(-1), about 0.63; a negative dt counts as 0 and
    // leaves the average as it was.
    const double weight =
        fresh || !(_tau_s > 0.0) ? 1.0 : 1.0 - std::exp(-std::max(0.0, dt_s) / _tau_s);
    if (fresh) {
        _power.resize(n);
        _frequencies = spectrum.frequencies;
        _peak_db.clear();
    }
    if (weight == 1.0) {
        // Taken as it is: no round trip through the power changes a level.
        _levels_db = spectrum.levels;
        for (std::size_t k = 0; k < n; ++k)
            _power[k] = power_of(spectrum.levels[k]);
    } else {
        _levels_db.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            _power[k] += weight * (power_of(spectrum.levels[k]) - _power[k]);
            _levels_db[k] = level_of(_power[k]);
        }
    }
    if (!_peak_hold)
        return;
    // Sizes differ after a fresh start or when the hold was switched on before the first spectrum;
    // the peaks then start from this average.
    if (_peak_db.size() != n) {
        _peak_db = _levels_db;
        return;
    }
    for (std::size_t k = 0; k < n; ++k)
        _peak_db[k] = std::max(_peak_db[k], _levels_db[k]);
}

void SpectrumAverage::reset() {
    _power.clear();
    _levels_db.clear();
    _frequencies.clear();
    _peak_db.clear();
}

std::optional<DbRange> AutoDbRange::fitted(std::span<const double> levels_db,
                                           std::span<const double> freqs, double low_hz,
                                           double high_hz) {
    if (levels_db.size() != freqs.size())
        return std::nullopt;
    std::vector<double> band;
    for (std::size_t k = 0; k < freqs.size(); ++k) {
        if (freqs[k] >= low_hz && freqs[k] <= high_hz && std::isfinite(levels_db[k]))
            band.push_back(levels_db[k]);
    }
    if (band.empty())
        return std::nullopt;
    const double strongest = *std::max_element(band.begin(), band.end());
    const double floor = percentile_in_place(band, 10.0);
    // A floor of -93 dB gives -110, and a strongest level of -42 dB gives a top of -30.
    double bottom = std::floor((floor - STEP_DB) / STEP_DB) * STEP_DB;
    double top = std::ceil((strongest + STEP_DB / 2.0) / STEP_DB) * STEP_DB;
    if (top - bottom < MIN_SPAN_DB)
        top = bottom + MIN_SPAN_DB;
    return DbRange{bottom, top};
}

DbRange AutoDbRange::follow(const DbRange &shown, const DbRange &fitted) {
    // Kept while the fitted range lies inside the shown one and fills most of it.
    const bool inside = fitted.bottom_db >= shown.bottom_db && fitted.top_db <= shown.top_db;
    // A shown span of 80 dB is kept for a fitted 60 dB but dropped for 50 dB.
    const bool roomy =
        (shown.top_db - shown.bottom_db) - (fitted.top_db - fitted.bottom_db) <= 2.0 * STEP_DB;
    return inside && roomy ? shown : fitted;
}

} // namespace telmir
