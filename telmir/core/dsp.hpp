#pragma once

#include "telmir/core/filter_design.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace telmir {

// Sample rate in Hz of every stream, block, recording and re-analysed file.
inline constexpr int RATE = 48000;
// Default receive frequency in Hz.
inline constexpr double CARRIER = 17200.0;
// Receive frequency range in Hz.
inline constexpr int TUNE_MIN = 16500;
inline constexpr int TUNE_MAX = 17900;

// Rounds to whole hertz (halves to even) and clamps to TUNE_MIN..TUNE_MAX.
// Throws std::invalid_argument("Frequency must be finite") on NaN or infinity.
double normalize_frequency(double hz);

struct ProcessResult {
    std::vector<double> envelope; // carrier amplitude, one value per input sample
    std::vector<float> monitor;   // CW tone at `tone` Hz, one value per input sample
};

// The receiver: band-pass round the carrier, mix down to an audible tone, detect the envelope.
// Not thread-safe; one owner drives it.
class SAQProcessor {
public:
    // `bandwidth` is HALF the passband width; the values are stored as given.
    explicit SAQProcessor(double rate = RATE, double carrier = CARRIER, double tone = 700.0,
                          double bandwidth = 110.0);

    // Retunes to the nearest whole hertz within TUNE_MIN..TUNE_MAX; restarts the filters from
    // rest only when the frequency actually changes. Throws on a non-finite value.
    void set_carrier(double carrier);
    // `width` is the TOTAL passband width, clamped to 50..1000 Hz.
    void set_bandwidth(double width);
    // Monitor pitch; takes effect with the next block, without touching the filters.
    void set_tone(double tone);

    ProcessResult process(std::span<const float> block, double gain = 1.0);
    // Same, writing into caller storage of block.size() values each (no allocation).
    void process(std::span<const float> block, double gain, std::span<double> envelope,
                 std::span<float> monitor);

    double rate() const noexcept { return _rate; }
    double carrier() const noexcept { return _carrier; }
    double tone() const noexcept { return _tone; }
    double bandwidth() const noexcept { return _bandwidth; }
    std::int64_t sample_index() const noexcept { return _sample_index; }

    const SosCascade &bp() const noexcept { return _bp; }
    const SosCascade &lp() const noexcept { return _lp; }
    const SosCascade &env_lp() const noexcept { return _env_lp; }

private:
    void _make_filters();

    double _rate;
    double _carrier;
    double _tone;
    double _bandwidth;
    std::int64_t _sample_index = 0;
    SosCascade _bp;
    SosCascade _lp;
    SosCascade _env_lp;
};

struct Spectrum {
    std::vector<double> frequencies; // Hz, k * rate / N for k = 0 .. N/2
    std::vector<double> levels;      // dB relative to a full-scale sine, floor -200 dB
};

// Hann-windowed magnitude spectrum; fewer than 256 samples give two empty arrays.
Spectrum spectrum(std::span<const float> data, double rate = RATE);
Spectrum spectrum(std::span<const double> data, double rate = RATE);

} // namespace telmir
