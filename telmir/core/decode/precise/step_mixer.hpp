#pragma once

#include "telmir/core/decode/precise/steps.hpp"

#include <complex>
#include <cstdint>
#include <limits>
#include <optional>

namespace telmir {

// Turns the baseband at the carrier's offset down to zero and sums it into 8 ms steps.
class StepMixer {
public:
    static constexpr int STEP_SAMPLES = 4; // 8 ms at 500 Hz

    // Mixes at `offset_hz` from here on; the mixer's phase goes on.
    void tune(double offset_hz);
    // Starts a fresh step with the mixer's phase at zero.
    void restart() noexcept;
    double offset_hz() const noexcept { return _offset_hz; }
    // Adds one baseband sample; the step's sum once it is complete.
    std::optional<std::complex<float>> push(std::complex<float> z);

private:
    double _offset_hz = 0.0;
    std::complex<double> _mixer = 1.0;
    std::complex<double> _mixer_step = 1.0;
    std::complex<double> _accumulated = 0.0;
    int _accumulated_count = 0;
};

// A frequency-locked loop on the steps: the carrier's phase over the marked steps one second
// apart tells the residual offset.
class FrequencyFollower {
public:
    void restart(std::int64_t first_step) noexcept {
        _followed_at = first_step;
        _jumped_at = std::numeric_limits<std::int64_t>::min() / 2;
    }
    // The correction to the offset in Hz, when the steps up to `last` show one clearly enough;
    // `sigma` is one step's noise.
    std::optional<double> correction(const StepRing &steps, std::int64_t last, double sigma);

private:
    std::optional<double> _told_offset(const StepRing &steps, std::int64_t last) const;

    std::int64_t _followed_at = 0;
    std::int64_t _jumped_at = std::numeric_limits<std::int64_t>::min() / 2; // the steps after
};

} // namespace telmir
