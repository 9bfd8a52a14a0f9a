// What the listener reads off the band: the strongest line near the receive frequency, its
// offset, and its signal-to-noise ratio in the receive band, all from one magnitude spectrum.
#pragma once

#include <optional>
#include <span>

namespace telmir {

// Width in which the signal-to-noise ratio is stated, as in reception reports.
inline constexpr double SNR_BAND_HZ = 220.0;

// Frequency of the strongest level between low_hz and high_hz (both included), refined to a
// fraction of a bin by a parabola through the dB levels of that bin and its two neighbours
// (close to exact for a Hann window, whose main lobe is nearly Gaussian). No value when no bin
// lies in the range or the lists differ in length. A peak on the first or last bin of the data
// is returned unrefined.
std::optional<double> strongest_line(std::span<const double> levels_db,
                                     std::span<const double> freqs, double low_hz, double high_hz);

// Mean noise power of one bin (linear, on the levels' own scale) between low_hz and high_hz:
// the median bin power over ln 2, since the power of a noise bin is exponentially distributed
// and the median is not moved by the few lines standing in the band. No value when no bin lies
// in the range.
std::optional<double> noise_power_per_bin(std::span<const double> levels_db,
                                          std::span<const double> freqs, double low_hz,
                                          double high_hz);

// One reading of the carrier, powers linear on the spectrum's own scale.
struct CarrierReading {
    double frequency_hz = 0.0;    // interpolated frequency of the strongest line
    double carrier_power = 0.0;   // power of that line above the noise (0 when it is none)
    double noise_power = 0.0;     // noise power in SNR_BAND_HZ
    double peak_over_noise = 0.0; // the line's strongest bin over the mean noise bin
    double snr_db() const;        // carrier over noise in dB; -inf for no carrier
};

// Reads the strongest line within the receive band (receive_hz +- band_hz / 2) against the
// noise floor of the whole band floor_low_hz..floor_high_hz. The line's power is the sum of
// the bins of its main lobe less their share of noise, which for any window equals the sum
// over bins of a sine's spectrum; so the ratio needs no window correction. No value when the
// spectrum holds too few bins.
std::optional<CarrierReading> read_carrier(std::span<const double> levels_db,
                                           std::span<const double> freqs, double receive_hz,
                                           double band_hz, double floor_low_hz,
                                           double floor_high_hz);

// Smooths readings over ticks so the shown figures do not flicker with the noise: the two
// powers are averaged separately (exponentially, over about `ticks` readings) before they are
// divided, and the frequency is averaged alike. Only readings in which a line stands out of
// the noise, in two readings in a row, count, so a keyed carrier is measured while it is keyed
// down (a mark stands in several overlapping spectra) and its gaps neither lower its figure nor
// move its frequency to a noise peak, which stands out of one spectrum alone; between marks the
// figures are held. Reset it when the receive frequency changes.
class CarrierMeter {
public:
    // A noise bin exceeds 8 times the mean power with probability e^-8: in a 220 Hz band of
    // 38 bins, about one reading in a hundred without a carrier passes.
    static constexpr double DETECTION = 8.0;

    explicit CarrierMeter(double ticks = 8.0);
    void add(const CarrierReading &reading);
    void reset();
    // No value before the first reading.
    std::optional<CarrierReading> reading() const;

private:
    double _alpha;
    std::optional<CarrierReading> _smoothed;
    bool _stood_out = false; // the reading before this one stood out
};

} // namespace telmir
