#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace telmir {

class RealFft;

// Looks for a keyed carrier within +-78 Hz of the receive frequency in the 500 Hz baseband.
// Keying spreads a quarter of the carrier's power into sidebands a few hertz to tens of hertz
// either side of it; noise and atmospherics are flat, and a steady carrier, a hum line or a
// slowly fading carrier keep their power within a hertz or two. So the long-term spectrum
// (2 s transforms every 0.5 s, averaged over about 8 s, 0.49 Hz bins) is searched for a bump:
// the median power 3.9 to 16 Hz either side of a candidate, over the band's median. A
// median ignores the odd hum line that falls among those bins. The carrier's own frequency is
// then the strongest line within 3 Hz of the bump's centre. A receiver's filter shapes its
// noise into a bump as wide as the filter, with no line in it; a keyed carrier's line holds a
// fifth of its power in a bin or two, far above its sidebands (by 10 dB without noise, by more
// over the noise of a weak one). So a bump counts only where such a line stands above its sides.
class KeyingFinder {
public:
    static constexpr int SIZE = 1024;
    static constexpr int HOP = 256;
    static constexpr double BIN_HZ = 500.0 / SIZE;
    static constexpr int SEARCH_BINS = 160; // +-78 Hz
    static constexpr int BAND_BINS = 246;   // +-120 Hz: the flat part of the baseband
    static constexpr int SIDE_NEAR = 5;     // 2.4 Hz: beyond the main lobe of a steady line
    static constexpr int SIDE_FAR = 20;     // 9.8 Hz
    static constexpr int LINE_BINS = 6;     // 2.9 Hz
    // The line's power over its sides' median, at least (noise alone: about 1.5 at most).
    static constexpr double LINE_OVER_SIDES = 3.0;
    static constexpr int SIDE_WIDTH = SIDE_FAR - SIDE_NEAR + 1;

    KeyingFinder();
    ~KeyingFinder();
    KeyingFinder(const KeyingFinder &) = delete;
    KeyingFinder &operator=(const KeyingFinder &) = delete;
    void reset();

    // One baseband sample; every HOP samples the spectrum and the scores move on.
    void push(std::complex<float> z);

    // Spectra averaged since the last reset.
    int spectra() const noexcept { return _spectra; }
    // Frequency in Hz (from the receive frequency) of the carrier in the most keyed place, and
    // how many noise deviations its sidebands stand above the floor.
    double best_offset_hz() const noexcept { return _best_offset_hz; }
    double best_z() const noexcept { return _best_z; }
    // The same over the last eight seconds alone.
    double best_recent_offset_hz() const noexcept { return _best_recent_offset_hz; }
    double best_recent_z() const noexcept { return _best_recent_z; }
    // The same standing for the candidate nearest `offset_hz`.
    double z_at(double offset_hz) const noexcept;
    // The same over the last eight seconds alone: where keying has stopped, it falls within
    // seconds, while the half-minute average holds it long after.
    double recent_z_at(double offset_hz) const noexcept;

private:
    void _analyse();
    void _rank();
    static double _power(const std::vector<double> &average, int bin) noexcept {
        return average[static_cast<std::size_t>(bin + BAND_BINS + SIDE_FAR)];
    }
    double _power(int bin) const noexcept { return _power(_average, bin); }
    // How far the sidebands round each candidate stand above the band's floor in `average`,
    // over `spectra` spectra averaged; the larger of this and what is already in `ranked`
    // stays.
    void _rank_in(const std::vector<double> &average, double spectra, std::vector<double> &ranked);
    double _best_of(const std::vector<double> &ranked, double &z) const;

    std::unique_ptr<RealFft> _fft;
    std::vector<double> _window;
    std::vector<double> _in;
    std::vector<std::complex<double>> _re;
    std::vector<std::complex<double>> _im;
    std::vector<std::complex<float>> _ring;
    std::size_t _pos = 0;
    int _since = 0;
    std::int64_t _pushed = 0;
    int _spectra = 0;
    std::vector<double> _average;  // bins -BAND_BINS-SIDE_FAR .. +BAND_BINS+SIDE_FAR
    std::vector<double> _recent;   // the same over a quarter of the time
    std::vector<double> _z;        // candidates -SEARCH_BINS .. SEARCH_BINS
    std::vector<double> _recent_z; // the same from _recent alone
    std::vector<double> _scratch;
    std::vector<double> _side_median; // of the side runs starting at -SEARCH_BINS-SIDE_FAR on
    double _best_offset_hz = 0.0;
    double _best_z = 0.0;
    double _best_recent_offset_hz = 0.0;
    double _best_recent_z = 0.0;
};

// Refines the carrier offset of a keyed signal in steps `y` (complex, `step_rate_hz`, already
// mixed near zero) to a fraction of a hertz: the spectrum of the marked steps minus that of
// the unmarked ones, so a steady line (hum) near the carrier cancels, peak within +-span_hz,
// interpolated. `fft` must have a size of at least y.size(). Returns 0 when nothing stands out.
double refine_offset(std::span<const std::complex<float>> y, std::span<const char> marked,
                     double step_rate_hz, double span_hz, RealFft &fft);

} // namespace telmir
