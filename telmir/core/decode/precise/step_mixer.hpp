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
    static constexpr int STEP_SAMPLES = telmir::STEP_SAMPLES;

    // Mixes at `offset_hz` from here on, moving by `rate_hz_per_s` (a drifting tone) from step
    // to step; the mixer's phase goes on.
    void tune(double offset_hz, double rate_hz_per_s = 0.0);
    // Starts a fresh step with the mixer's phase at zero.
    void restart() noexcept;
    double offset_hz() const noexcept { return _offset_hz; }
    double rate_hz_per_s() const noexcept { return _rate_hz_per_s; }
    // Adds one baseband sample; the step's sum once it is complete.
    std::optional<std::complex<float>> push(std::complex<float> z);

private:
    double _offset_hz = 0.0;
    double _rate_hz_per_s = 0.0;
    std::complex<double> _mixer = 1.0;
    std::complex<double> _mixer_step = 1.0;
    std::complex<double> _accumulated = 0.0;
    int _accumulated_count = 0;
};

// A frequency-locked loop on the steps: the carrier's phase over the marked steps one second
// apart tells the residual offset. It follows a drifting tone (a satellite's, a receiver's
// oscillator warming up) as well: the rate of the drift is learnt from the offsets it keeps
// finding, so that the mixer moves with the tone instead of lagging behind it.
class FrequencyFollower {
public:
    struct Correction {
        double offset_hz;     // to add to the offset
        double rate_hz_per_s; // the drift to mix with from now on
        bool jump = false;    // to a new pitch, further than the phase tells
    };

    // Starts following at `first_step`, the mixer drifting at `rate_hz_per_s`.
    void restart(std::int64_t first_step, double rate_hz_per_s = 0.0) noexcept {
        _followed_at = first_step;
        _jumped_at = std::numeric_limits<std::int64_t>::min() / 2;
        _rate_hz_per_s = rate_hz_per_s;
    }
    // The correction, when the steps up to `last` show one clearly enough; `sigma` is one
    // step's noise, `step_snr` a mark's power over it (0 when unknown).
    std::optional<Correction> correction(const StepRing &steps, std::int64_t last, double sigma,
                                         double step_snr = 0.0);

private:
    std::optional<double> _told_offset(const StepRing &steps, std::int64_t last) const;

    std::int64_t _followed_at = 0;
    std::int64_t _jumped_at = std::numeric_limits<std::int64_t>::min() / 2; // the steps after
    double _rate_hz_per_s = 0.0;
};

} // namespace telmir
