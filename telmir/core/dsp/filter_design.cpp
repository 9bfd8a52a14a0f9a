#include "telmir/core/dsp/filter_design.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace telmir {

namespace {

using Complex = std::complex<double>;

// A digital filter as poles, zeros and an overall gain; a design step before sections.
struct Zpk {
    std::vector<Complex> zeros;
    std::vector<Complex> poles;
    double gain = 1.0;
};

void check_order(int order) {
    if (!(order >= 1 && order <= 20)) {
        throw std::invalid_argument(
            fmt::format("Filter order {} is out of range: it must be 1 to 20", order));
    }
}

void check_rate(double rate_hz) {
    if (!(rate_hz > 0.0 && std::isfinite(rate_hz))) {
        throw std::invalid_argument(
            fmt::format("Sample rate {} Hz is invalid: it must be positive and finite", rate_hz));
    }
}

void check_edge(const char *what, double hz, double rate_hz) {
    // Written so that NaN fails too.
    if (!(hz > 0.0 && hz < rate_hz / 2.0)) {
        throw std::invalid_argument(fmt::format(
            "{} {} Hz is out of range: it must lie between 0 and {} Hz (half the sample rate)",
            what, hz, rate_hz / 2.0));
    }
}

// Analog frequency (rad/s) that the bilinear transform maps onto `hz` exactly.
double prewarp(double hz, double rate_hz) {
    return 2.0 * rate_hz * std::tan(std::numbers::pi * hz / rate_hz);
}

// Poles of the analog Butterworth low-pass prototype with unit cut-off, all in the left half
// plane, listed as conjugate pairs (the real pole of an odd order alone in the middle).
std::vector<Complex> prototype_poles(int order) {
    std::vector<Complex> poles;
    for (int m = -order + 1; m < order; m += 2) {
        const double angle = std::numbers::pi * m / (2.0 * order);
        poles.push_back(-std::polar(1.0, angle));
    }
    return poles;
}

// s -> (2 fs)(z - 1)/(z + 1). Zeros at infinity in s land on z = -1.
Zpk bilinear(const std::vector<Complex> &analog_zeros, const std::vector<Complex> &analog_poles,
             double analog_gain, double rate_hz) {
    const double fs2 = 2.0 * rate_hz;
    Zpk digital;
    Complex numerator = 1.0;
    Complex denominator = 1.0;
    for (const Complex &z : analog_zeros) {
        digital.zeros.push_back((fs2 + z) / (fs2 - z));
        numerator *= fs2 - z;
    }
    for (const Complex &p : analog_poles) {
        digital.poles.push_back((fs2 + p) / (fs2 - p));
        denominator *= fs2 - p;
    }
    digital.zeros.resize(digital.poles.size(), Complex(-1.0, 0.0));
    digital.gain = analog_gain * (numerator / denominator).real();
    return digital;
}

// Pairs each pole with its conjugate and real poles with each other (an odd one left alone).
// Sections are ordered by pole radius, nearest the unit circle last, so the sharpest
// resonance sees a signal already narrowed by the others.
std::vector<std::pair<Complex, Complex>> pair_poles(const std::vector<Complex> &poles) {
    std::vector<std::pair<Complex, Complex>> pairs;
    std::vector<Complex> real_poles;
    for (const Complex &p : poles) {
        // A real pole may come out of the complex arithmetic with a trace of imaginary part.
        if (std::abs(p.imag()) <= 1e-14 * std::abs(p)) {
            real_poles.emplace_back(p.real(), 0.0);
        } else if (p.imag() > 0.0) {
            pairs.emplace_back(p, std::conj(p));
        }
    }
    std::sort(real_poles.begin(), real_poles.end(),
              [](Complex a, Complex b) { return std::abs(a) < std::abs(b); });
    for (std::size_t i = 0; i < real_poles.size(); i += 2) {
        const Complex second = i + 1 < real_poles.size() ? real_poles[i + 1] : Complex(0.0, 0.0);
        pairs.emplace_back(real_poles[i], second);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
        return std::max(std::abs(a.first), std::abs(a.second)) <
               std::max(std::abs(b.first), std::abs(b.second));
    });
    return pairs;
}

// (1 - r1 z^-1)(1 - r2 z^-1) for a conjugate or real pair; r2 == 0 gives a first-order factor.
std::array<double, 3> quadratic(Complex r1, Complex r2) {
    return {1.0, -(r1 + r2).real(), (r1 * r2).real()};
}

Complex section_response(const Biquad &s, double omega) {
    const Complex z1 = std::polar(1.0, -omega);
    const Complex z2 = z1 * z1;
    return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}

// Each section takes as many of the zeros, in the order given, as it has poles. Every section
// but the last gets unit gain at `omega`; the last takes what remains of the overall gain, so
// the cascade's transfer function is exactly the designed one.
std::vector<Biquad> to_sections(const Zpk &zpk, double omega) {
    const auto pole_pairs = pair_poles(zpk.poles);
    std::vector<Biquad> sections;
    double remaining_gain = zpk.gain;
    std::size_t next_zero = 0;
    for (std::size_t i = 0; i < pole_pairs.size(); ++i) {
        const bool first_order = pole_pairs[i].second == Complex(0.0, 0.0);
        const Complex zero1 = zpk.zeros.at(next_zero++);
        const Complex zero2 = first_order ? Complex(0.0, 0.0) : zpk.zeros.at(next_zero++);
        const auto b = quadratic(zero1, zero2);
        const auto a = quadratic(pole_pairs[i].first, pole_pairs[i].second);
        Biquad s{b[0], b[1], b[2], a[1], a[2]};
        double scale = remaining_gain;
        if (i + 1 < pole_pairs.size()) {
            scale = 1.0 / std::abs(section_response(s, omega));
            remaining_gain /= scale;
        }
        s.b0 *= scale;
        s.b1 *= scale;
        s.b2 *= scale;
        sections.push_back(s);
    }
    return sections;
}

} // namespace

std::vector<Biquad> butterworth_lowpass(int order, double cutoff_hz, double rate_hz) {
    check_order(order);
    check_rate(rate_hz);
    check_edge("Cut-off frequency", cutoff_hz, rate_hz);
    const double warped = prewarp(cutoff_hz, rate_hz);
    std::vector<Complex> poles = prototype_poles(order);
    for (Complex &p : poles) {
        p *= warped;
    }
    const Zpk zpk = bilinear({}, poles, std::pow(warped, order), rate_hz);
    return to_sections(zpk, 0.0);
}

std::vector<Biquad> butterworth_bandpass(int order, double low_hz, double high_hz, double rate_hz) {
    check_order(order);
    check_rate(rate_hz);
    check_edge("Lower band edge", low_hz, rate_hz);
    check_edge("Upper band edge", high_hz, rate_hz);
    if (!(low_hz < high_hz)) {
        throw std::invalid_argument(
            fmt::format("Band edges {} Hz and {} Hz are invalid: the lower must be below the upper",
                        low_hz, high_hz));
    }
    const double warped_low = prewarp(low_hz, rate_hz);
    const double warped_high = prewarp(high_hz, rate_hz);
    const double width = warped_high - warped_low;
    const double centre = std::sqrt(warped_low * warped_high);

    // s -> (s^2 + centre^2) / (width s): each prototype pole splits into two, and the
    // prototype's zeros at infinity become `order` zeros at s = 0 (and `order` at infinity).
    std::vector<Complex> poles;
    for (const Complex &p : prototype_poles(order)) {
        const Complex half = p * width / 2.0;
        const Complex root = std::sqrt(half * half - centre * centre);
        poles.push_back(half + root);
        poles.push_back(half - root);
    }
    const std::vector<Complex> zeros(static_cast<std::size_t>(order), Complex(0.0, 0.0));
    Zpk zpk = bilinear(zeros, poles, std::pow(width, order), rate_hz);

    // One zero at z = +1 and one at z = -1 in every section.
    std::vector<Complex> interleaved;
    for (int i = 0; i < order; ++i) {
        interleaved.emplace_back(1.0, 0.0);
        interleaved.emplace_back(-1.0, 0.0);
    }
    zpk.zeros = interleaved;
    const double centre_omega = 2.0 * std::atan(centre / (2.0 * rate_hz));
    return to_sections(zpk, centre_omega);
}

std::complex<double> frequency_response(std::span<const Biquad> sections, double hz,
                                        double rate_hz) {
    const double omega = 2.0 * std::numbers::pi * hz / rate_hz;
    Complex response = 1.0;
    for (const Biquad &s : sections) {
        response *= section_response(s, omega);
    }
    return response;
}

SosCascade::SosCascade(std::vector<Biquad> sections)
    : _sections(std::move(sections)), _state(_sections.size()) {}

void SosCascade::reset() noexcept {
    std::fill(_state.begin(), _state.end(), BiquadState{});
}

namespace {

// Sections and delay lines copied into locals, so the compiler can keep the state in
// registers; it may not for members, which the output could alias.
template <std::size_t N>
void run_fixed(std::span<const Biquad> sections, std::span<BiquadState> state,
               std::span<const double> in, std::span<double> out) noexcept {
    std::array<Biquad, N> s;
    std::array<BiquadState, N> z;
    std::copy_n(sections.begin(), N, s.begin());
    std::copy_n(state.begin(), N, z.begin());
    for (std::size_t k = 0; k < in.size(); ++k) {
        out[k] = step_sections(s, z, in[k]);
    }
    std::copy_n(z.begin(), N, state.begin());
}

} // namespace

void SosCascade::process(std::span<const double> in, std::span<double> out) noexcept {
    switch (_sections.size()) {
    case 1:
        return run_fixed<1>(_sections, _state, in, out);
    case 2:
        return run_fixed<2>(_sections, _state, in, out);
    case 4:
        return run_fixed<4>(_sections, _state, in, out);
    default:
        for (std::size_t k = 0; k < in.size(); ++k) {
            double v = in[k];
            for (std::size_t i = 0; i < _sections.size(); ++i) {
                v = _state[i].step(_sections[i], v);
            }
            out[k] = v;
        }
    }
}

} // namespace telmir
