#pragma once

#include "telmir/core/dsp/fft.hpp"

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace telmir {

// Streaming short-time spectral gain for the monitor tone. Each bin is pulled down according
// to how its smoothed power compares with the median of its neighbourhood; a steady tone far
// above its neighbours keeps a gain close to 1. While enabled it delays the sound by exactly
// `latency` samples; the output depends only on the samples since the last reset, never on
// how they were cut into blocks. Not thread-safe; runs on the thread that owns it.
class MonitorNoiseReducer {
public:
    static constexpr std::size_t SIZE = 1536;
    static constexpr std::size_t HOP = 384;
    static constexpr std::size_t LATENCY = 1536;
    static constexpr std::size_t BINS = SIZE / 2 + 1;

    // Level 0 = off, 1..3 = strength; see set_level.
    explicit MonitorNoiseReducer(double level = 0);

    // Clamps to 0..3 and truncates toward zero (2.9 -> 2, 7 -> 3, -2 -> 0). A new level
    // restarts from an empty history; the current level changes nothing.
    // Throws std::invalid_argument on NaN.
    void set_level(double level);
    // Empties the history: the next output starts with `hop` zeros and reaches the delayed
    // signal after `latency` samples.
    void reset();
    // Writes exactly block.size() samples to `out` (as long as `block`, not overlapping it);
    // at level 0 a plain copy without delay. Allocates nothing.
    void process(std::span<const float> block, std::span<float> out);
    // The same into a new vector.
    std::vector<float> process(std::span<const float> block);

    int level() const noexcept { return _level; }

private:
    void _process_frame();

    int _level = -1;
    RealFft _fft{SIZE};
    std::array<double, SIZE> _window{};
    std::vector<double> _pending;        // input not yet consumed by a frame
    std::vector<double> _ready;          // output made but not yet returned
    std::array<double, SIZE> _overlap{}; // overlap-add of windowed output frames
    std::array<double, SIZE> _weight{};  // overlap-add of the squared window
    std::array<double, BINS> _power{};   // smoothed power spectrum
    bool _have_power = false;            // false until the first frame after a reset
    std::array<double, BINS> _gain{};
    // Per-frame scratch, kept here so the frame loop never allocates.
    std::array<double, SIZE> _frame{};
    std::array<std::complex<double>, BINS> _spectrum{};
    std::array<double, BINS> _noise{};
    std::array<double, HOP> _frame_out{};
};

} // namespace telmir
