/*
 * Measures a carrier line in a dB spectrum against the noise around it and smooths the readings
 * over time. read_carrier finds the strongest bin near the receive frequency, sums the power of
 * the bins about it and takes the noise from the median of a separate range. CarrierMeter then
 * averages such readings, but only while the line stands out twice running. The frequencies must
 * ascend in even steps, one for each level.
 */
#include "telmir/core/dsp/carrier_meter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "telmir/core/dsp/numeric.hpp"

namespace telmir {

namespace {

// Half the width, in bins, of the main lobe summed as the line's power: a Hann window's lobe
// spans two bins either side, and one more bin holds what scalloping pushes out of it.
constexpr std::size_t LOBE_HALF_BINS = 3;

double power_of(double level_db) {
    return std::pow(10.0, level_db / 10.0);
}

// Index range [first, last) of the bins whose frequency lies in low..high.
std::pair<std::size_t, std::size_t> bins_between(std::span<const double> freqs, double low,
                                                 double high) {
    const auto first = std::lower_bound(freqs.begin(), freqs.end(), low);
    // Searching from `first` on keeps the range from running backwards: limits in the wrong order
    // give an empty one.
    const auto last = std::upper_bound(first, freqs.end(), high);
    return {static_cast<std::size_t>(first - freqs.begin()),
            static_cast<std::size_t>(last - freqs.begin())};
}

std::optional<std::size_t> strongest_bin(std::span<const double> levels_db,
                                         std::span<const double> freqs, double low, double high) {
    if (levels_db.size() != freqs.size()) {
        return std::nullopt;
    }
    const auto [first, last] = bins_between(freqs, low, high);
    if (first >= last) {
        return std::nullopt;
    }
    std::size_t best = first;
    for (std::size_t k = first + 1; k < last; ++k) {
        // Strictly greater, so of equal levels the lowest frequency wins.
        if (levels_db[k] > levels_db[best]) {
            best = k;
        }
    }
    return best;
}

// Lays a parabola through the bin's level and its two neighbours' and returns the frequency of its
// top. Levels of -13, -10 and -11 dB have a curvature of -4 and give a shift of 0.5 * -2 / -4 =
// 0.25 bins upwards. A bin at either end of the spectrum lacks a neighbour and keeps its own
// frequency.
double refined_frequency(std::span<const double> levels_db, std::span<const double> freqs,
                         std::size_t k) {
    if (k == 0 || k + 1 >= levels_db.size()) {
        return freqs[k];
    }
    const double a = levels_db[k - 1];
    const double b = levels_db[k];
    const double c = levels_db[k + 1];
    const double curvature = a - 2.0 * b + c;
    if (!(curvature < 0.0)) {
        return freqs[k]; // flat top: no better guess than the bin itself
    }
    // The strongest bin of a band may sit on the slope of a stronger line outside it, where the
    // parabola's top lies far off; the clamp holds the result within half a bin.
    const double delta = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
    return freqs[k] + delta * (freqs[k + 1] - freqs[k]);
}

} // namespace

std::optional<double> strongest_line(std::span<const double> levels_db,
                                     std::span<const double> freqs, double low_hz, double high_hz) {
    const std::optional<std::size_t> k = strongest_bin(levels_db, freqs, low_hz, high_hz);
    if (!k) {
        return std::nullopt;
    }
    return refined_frequency(levels_db, freqs, *k);
}

// Estimates the mean noise power of one bin from the median, which a few strong lines in the range
// hardly move. The power of Gaussian noise in a bin is exponentially distributed, with its median
// at ln 2 times its mean, hence the division: a median of -60 dB gives about 1.44e-6.
std::optional<double> noise_power_per_bin(std::span<const double> levels_db,
                                          std::span<const double> freqs, double low_hz,
                                          double high_hz) {
    if (levels_db.size() != freqs.size()) {
        return std::nullopt;
    }
    const auto [first, last] = bins_between(freqs, low_hz, high_hz);
    if (first >= last) {
        return std::nullopt;
    }
    // A copy, since the percentile reorders the values it works on.
    std::vector<double> band(levels_db.begin() + static_cast<std::ptrdiff_t>(first),
                             levels_db.begin() + static_cast<std::ptrdiff_t>(last));
    // The median of the levels is the level of the median power: the mapping is monotonic.
    return power_of(percentile_in_place(band, 50.0)) / std::numbers::ln2;
}

double CarrierReading::snr_db() const {
    // Written as negations so that NaN also ends here, along with a carrier that does not rise
    // above the noise.
    if (!(carrier_power > 0.0) || !(noise_power > 0.0)) {
        return -std::numeric_limits<double>::infinity();
    }
    return 10.0 * std::log10(carrier_power / noise_power);
}

std::optional<CarrierReading> read_carrier(std::span<const double> levels_db,
                                           std::span<const double> freqs, double receive_hz,
                                           double band_hz, double floor_low_hz,
                                           double floor_high_hz) {
    const std::optional<std::size_t> k =
        strongest_bin(levels_db, freqs, receive_hz - band_hz / 2.0, receive_hz + band_hz / 2.0);
    const std::optional<double> noise =
        noise_power_per_bin(levels_db, freqs, floor_low_hz, floor_high_hz);
    if (!k || !noise || freqs.size() < 2) {
        return std::nullopt;
    }
    // The lobe is cut off at the ends of the spectrum, and the noise is later taken off for just
    // the bins summed. Seven bins adding up to 10 with a noise of 0.5 each leave 6.5.
    const std::size_t first = *k >= LOBE_HALF_BINS ? *k - LOBE_HALF_BINS : 0;
    const std::size_t last = std::min(*k + LOBE_HALF_BINS + 1, levels_db.size());
    double lobe = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        lobe += power_of(levels_db[i]);
    }
    const double bin_hz = freqs[1] - freqs[0];
    CarrierReading reading;
    reading.frequency_hz = refined_frequency(levels_db, freqs, *k);
    reading.carrier_power = std::max(0.0, lobe - static_cast<double>(last - first) * *noise);
    // Scales the noise of one bin to the reference bandwidth, so the ratio does not depend on the
    // length of the transform.
    reading.noise_power = *noise * SNR_BAND_HZ / bin_hz;
    reading.peak_over_noise = power_of(levels_db[*k]) / *noise;
    return reading;
}

// The weight of a new reading: 10 ticks give 0.1, while 1 or fewer give 1, which follows each
// accepted reading at once.
CarrierMeter::CarrierMeter(double ticks) : _alpha(1.0 / std::max(1.0, ticks)) {}

void CarrierMeter::add(const CarrierReading &reading) {
    const bool stands_out = reading.peak_over_noise >= DETECTION;
    // A single noise peak is not enough: the reading before must have stood out too. A reading
    // that fails leaves the smoothed values as they were and makes the next one start the count
    // again.
    const bool twice = stands_out && _stood_out;
    _stood_out = stands_out;
    if (!twice) {
        return;
    }
    if (!_smoothed) {
        _smoothed = reading;
        return;
    }
    // The powers are averaged as linear values, not in dB. With a weight of 0.1, a reading of
    // 17210 Hz moves 17200 Hz to 17201.
    _smoothed->frequency_hz += _alpha * (reading.frequency_hz - _smoothed->frequency_hz);
    _smoothed->carrier_power += _alpha * (reading.carrier_power - _smoothed->carrier_power);
    _smoothed->noise_power += _alpha * (reading.noise_power - _smoothed->noise_power);
}

void CarrierMeter::reset() {
    _smoothed.reset();
    _stood_out = false;
}

std::optional<CarrierReading> CarrierMeter::reading() const {
    return _smoothed;
}

} // namespace telmir
