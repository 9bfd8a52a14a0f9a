#pragma once

#include <span>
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
// so that the -3 dB points fall exactly on the requested frequencies. Sections come out with
// complex-conjugate poles paired, the poles nearest the unit circle last, and the gain spread
// so that each section has unit gain in the passband (DC for the low-pass, the centre for the
// band-pass). Throw std::invalid_argument naming the value and the rule it breaks.
std::vector<Biquad> butterworth_lowpass(int order, double cutoff_hz, double rate_hz);
// `order` is that of the analog low-pass prototype: the band-pass has 2 * order poles.
std::vector<Biquad> butterworth_bandpass(int order, double low_hz, double high_hz, double rate_hz);

// Delay-line state of one section in transposed direct form II.
struct BiquadState {
    double z1 = 0.0;
    double z2 = 0.0;

    // y = b0 x + z1;  z1' = b1 x - a1 y + z2;  z2' = b2 x - a2 y
    double step(const Biquad &s, double x) noexcept {
        const double y = s.b0 * x + z1;
        z1 = s.b1 * x - s.a1 * y + z2;
        z2 = s.b2 * x - s.a2 * y;
        return y;
    }
};

// A cascade of sections with its state, carried from one call to the next so that the
// output does not depend on how the input is cut into blocks.
class SosCascade {
public:
    SosCascade() = default;
    explicit SosCascade(std::vector<Biquad> sections);

    // Forget the past: the next sample is filtered as if from rest.
    void reset() noexcept;

    // in and out have the same length; they may be the same storage. Never allocates.
    void process(std::span<const double> in, std::span<double> out) noexcept;

    // One sample through every section.
    double step(double x) noexcept {
        for (std::size_t i = 0; i < _sections.size(); ++i) {
            x = _state[i].step(_sections[i], x);
        }
        return x;
    }

    std::span<const Biquad> sections() const noexcept { return _sections; }
    std::span<const BiquadState> state() const noexcept { return _state; }

private:
    std::vector<Biquad> _sections;
    std::vector<BiquadState> _state;
};

} // namespace telmir
