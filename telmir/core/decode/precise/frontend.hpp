#pragma once

#include "telmir/core/decode/precise/baseband.hpp"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace telmir {

// Linear-phase low-pass FIR (Kaiser-windowed sinc) of `taps` coefficients with unit gain at DC.
// Throws std::invalid_argument when the cutoff is not inside 0 .. rate / 2 or taps < 2.
std::vector<double> kaiser_lowpass(std::size_t taps, double cutoff_hz, double rate_hz, double beta);

// Takes 48 kHz input down to a 500 Hz complex baseband centred on the receive frequency:
// a complex band-pass FIR that decimates by 16 straight from the real input (no per-sample
// mixer), the residual mix at 3 kHz from a table (the receive frequency is whole hertz), and a
// second FIR that decimates by 6. The baseband keeps +-120 Hz flat and rejects everything
// beyond +-380 Hz by about 70 dB, so stations 800 Hz away vanish before anything is detected.
// Between the two stages an impulse blanker zeroes short bursts (atmospherics) that stand far
// above the running power; a rise that lasts longer than a few milliseconds is a carrier.
class PreciseFrontEnd {
public:
    static constexpr int INPUT_RATE = 48000;
    static constexpr int FIRST_DECIMATION = 16;
    static constexpr int SECOND_DECIMATION = 6;
    static constexpr int OUTPUT_RATE = INPUT_RATE / FIRST_DECIMATION / SECOND_DECIMATION;
    static_assert(OUTPUT_RATE == BASEBAND_RATE_HZ, "the front end makes the decoder's baseband");
    static constexpr std::size_t BLANK_RING = 64; // the blanker's delay line, a power of two

    explicit PreciseFrontEnd(double carrier_hz);

    // Retunes to a whole-hertz frequency (already validated) and starts from rest.
    void set_carrier(double carrier_hz);
    double carrier() const noexcept { return _carrier_hz; }
    void reset();
    // Whether short bursts are blanked: not where the input's mirror beats with the carrier.
    bool blanking() const noexcept;

    // Appends the baseband samples that `block` (times `gain`, clamped to +-4) completes.
    void process(std::span<const float> block, double gain, std::vector<std::complex<float>> &out);

    // Output samples produced since the last reset.
    std::int64_t produced() const noexcept { return _produced; }
    // 3 kHz samples zeroed by the blanker since the last reset.
    std::int64_t blanked() const noexcept { return _blanked; }

private:
    void _design();
    bool _first_stage_output(const float *window);
    void _second_stage_output(std::vector<std::complex<float>> &out);
    bool _blank(std::complex<float> z, std::complex<float> &passed);
    void _decide(std::size_t n, bool stays);

    double _carrier_hz;
    bool _blanking = true;
    // First stage: coefficients stored reversed, re and im apart; the input's last taps - 1
    // samples carried over.
    std::vector<float> _c1_re;
    std::vector<float> _c1_im;
    std::vector<float> _input;
    int _phase1 = 0;                       // input samples since the last first-stage output
    std::vector<std::complex<float>> _mix; // residual mixer table at 3 kHz
    std::size_t _mix_pos = 0;
    // Second stage, real coefficients on complex samples.
    std::vector<float> _c2;
    std::vector<float> _ring2_re;
    std::vector<float> _ring2_im;
    std::size_t _pos2 = 0;
    int _phase2 = 0;
    // Blanker: running power and a short delay line to look ahead.
    double _power = 0.0;
    double _run_base = 0.0; // the running power before the loud run now going on
    bool _in_run = false;
    std::int64_t _warm = 0;
    // The i-th sample held, counting from the oldest (a ring: this runs 3 000 times a second).
    std::size_t _slot(std::size_t i) const noexcept { return (_oldest + i) & (BLANK_RING - 1); }
    char &_loud_at(std::size_t i) noexcept { return _loud[_slot(i)]; }
    std::array<std::complex<float>, BLANK_RING> _delay{};
    std::array<char, BLANK_RING> _loud{}; // quiet, loud, to be zeroed, or waiting to be told
    std::size_t _oldest = 0;
    std::size_t _held = 0;
    std::size_t _guard_after = 0;
    std::size_t _watching = 0; // samples of the short loud run being watched, if any
    std::size_t _watched = 0;  // samples since it ended
    double _watch_power = 0.0;
    std::int64_t _produced = 0;
    std::int64_t _blanked = 0;
};

} // namespace telmir
