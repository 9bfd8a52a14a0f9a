#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace telmir {

// One second-order section, normalised so that a0 == 1:
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
struct Biquad {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// Butterworth designs for a digital rate, by the bilinear transform with the edges pre-warped
// so that the -3 dB points fall exactly on the requested frequencies. Complex-conjugate poles
// are paired into sections, the poles nearest the unit circle last, and the gain is spread so
// that every section has unit gain in the passband (at DC for the low-pass, at the centre for
// the band-pass). Invalid arguments throw std::invalid_argument naming the value and the rule.
std::vector<Biquad> butterworth_lowpass(int order, double cutoff_hz, double rate_hz);
// `order` is that of the analog low-pass prototype: the band-pass has 2 * order poles, in
// `order` sections, centred on the geometric mean of the pre-warped edges.
std::vector<Biquad> butterworth_bandpass(int order, double low_hz, double high_hz, double rate_hz);

// Complex response of a cascade at `hz`.
std::complex<double> frequency_response(std::span<const Biquad> sections, double hz,
                                        double rate_hz);

// Delay line of one section in transposed direct form II.
struct BiquadState {
    double z1 = 0.0;
    double z2 = 0.0;

    // y = b0 x + z1;  z1' = b1 x + z2 - a1 y;  z2' = b2 x - a2 y
    // (b1 x + z2 is summed before y is known, which keeps the loop-carried path short.)
    double step(const Biquad &s, double x) noexcept {
        const double y = s.b0 * x + z1;
        z1 = (s.b1 * x + z2) - s.a1 * y;
        z2 = s.b2 * x - s.a2 * y;
        return y;
    }
};

// One sample through a cascade whose length is known at compile time. Written out section by
// section (not as a loop) so that, on local copies, the whole delay line stays in registers.
template <std::size_t N>
double step_sections(const std::array<Biquad, N> &sections, std::array<BiquadState, N> &state,
                     double x) noexcept {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((x = state[I].step(sections[I], x)), ...);
    }
    (std::make_index_sequence<N>{});
    return x;
}

// A cascade of any length with its state, carried from one call to the next so that the
// output does not depend on how the input is cut into blocks.
class SosCascade {
public:
    SosCascade() = default;
    explicit SosCascade(std::vector<Biquad> sections);

    // Forgets the past: the next sample is filtered as if from rest.
    void reset() noexcept;

    // in and out have the same length and may be the same storage. Never allocates.
    void process(std::span<const double> in, std::span<double> out) noexcept;

    std::span<const Biquad> sections() const noexcept { return _sections; }
    std::span<const BiquadState> state() const noexcept { return _state; }

private:
    std::vector<Biquad> _sections;
    std::vector<BiquadState> _state;
};

} // namespace telmir
