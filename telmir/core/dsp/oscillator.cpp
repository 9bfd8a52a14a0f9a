#include "telmir/core/dsp/oscillator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <utility>

namespace telmir {

namespace {

// pi split for Cody-Waite reduction: PI_HI and PI_MID hold 18 bits each, so their products
// with a quotient below 2^35 are exact; PI_LO carries the rest, including pi - double(pi),
// which is 0x1.1a62633145c07p-53 (std::sin(double(pi)) to the last bit).
constexpr double PI_HI =
    static_cast<double>(static_cast<std::int64_t>(std::numbers::pi * 0x1p16)) * 0x1p-16;
constexpr double PI_MID =
    static_cast<double>(static_cast<std::int64_t>((std::numbers::pi - PI_HI) * 0x1p34)) * 0x1p-34;
constexpr double PI_LO = (std::numbers::pi - PI_HI - PI_MID) + 0x1.1a62633145c07p-53;
// Largest phase whose quotient by pi stays below 2^35; beyond it (some ten days of running)
// the oscillator falls back to std::cos.
constexpr double REDUCTION_LIMIT = 0x1p35 * 3.0;
// Adding and subtracting this rounds a double below 2^51 to an integer (round to nearest).
constexpr double ROUNDER = 0x1.8p52;

// 1 / (2j)! with alternating signs: Taylor series of cos. On |r| <= pi/2 the first omitted
// term is below 2e-17.
constexpr std::array<double, 11> COS_TAYLOR = [] {
    std::array<double, 11> c{};
    double factorial = 1.0;
    for (std::size_t j = 0; j < c.size(); ++j) {
        if (j > 0) {
            factorial *= static_cast<double>((2 * j - 1) * (2 * j));
        }
        c[j] = (j % 2 == 0 ? 1.0 : -1.0) / factorial;
    }
    return c;
}();

// cos(phase) for |phase| < REDUCTION_LIMIT, on a double or on a vector of them (the same
// operations lane by lane, so the result does not depend on where a value sits in a block).
// phase = n pi + r with |r| <= pi/2, and cos(phase) = (-1)^n cos(r).
template <typename V> [[gnu::always_inline]] inline V reduced_cosine(V phase) noexcept {
    const V n = (phase * std::numbers::inv_pi + ROUNDER) - ROUNDER;
    const V r = ((phase - n * PI_HI) - n * PI_MID) - n * PI_LO;
    // 0 for even n, -1 for odd n: n/2 + 1/4 rounds to n/2 or to (n+1)/2.
    const V odd = n - 2.0 * ((n * 0.5 + 0.25 + ROUNDER) - ROUNDER);
    const V r2 = r * r;
    // Horner's rule from the highest power down, written out term by term.
    V c = r2 * COS_TAYLOR[COS_TAYLOR.size() - 1];
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        ((c = (c + COS_TAYLOR[COS_TAYLOR.size() - 2 - J]) * r2), ...);
    }
    (std::make_index_sequence<COS_TAYLOR.size() - 2>{});
    c = c + COS_TAYLOR[0];
    return (1.0 + 2.0 * odd) * c;
}

// Two doubles per SSE2 register; explicit so the loop is vectorised at any optimisation level.
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

void store_pair(double *p, Pair v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// Whole numbers this large still leave f * (period - 1) and the rate exact in 64 bits.
constexpr double LARGEST_WHOLE = 0x1p40;

bool whole(double value) noexcept {
    return std::abs(value) <= LARGEST_WHOLE && value == std::nearbyint(value);
}

// cos(2 pi phase / rate) for 0 <= phase < rate, taken by symmetry to an argument of at most
// pi / 2, where rounding the argument costs the least.
double cosine_of_phase(std::int64_t phase, std::int64_t rate) noexcept {
    const std::int64_t half_turn = std::min(phase, rate - phase); // cos(2 pi - a) = cos(a)
    const auto r = static_cast<double>(rate);
    if (4 * half_turn <= rate) {
        return std::cos(2.0 * std::numbers::pi * static_cast<double>(half_turn) / r);
    }
    // cos(a) = -cos(pi - a)
    return -std::cos(std::numbers::pi * static_cast<double>(rate - 2 * half_turn) / r);
}

} // namespace

void local_oscillator(double omega, double rate, std::int64_t first, std::span<double> out,
                      double phase) noexcept {
    const std::size_t n = out.size();
    if (n == 0) {
        return;
    }
    // Sample counts below 2^53 are exact in double, so start + k is the exact integer sum.
    constexpr std::int64_t EXACT = std::int64_t{1} << 53;
    const bool exact_count = first > -EXACT && first < EXACT - static_cast<std::int64_t>(n);
    const double start = static_cast<double>(first);
    const auto time = [&](std::size_t k) { return (start + static_cast<double>(k)) / rate; };
    const double reach = REDUCTION_LIMIT - std::abs(phase);
    if (!(exact_count && std::abs(omega * time(0)) < reach &&
          std::abs(omega * time(n - 1)) < reach)) {
        // Beyond some ten days of running, or with a degenerate omega: the library's cosine.
        for (std::size_t k = 0; k < n; ++k) {
            const double t = static_cast<double>(first + static_cast<std::int64_t>(k)) / rate;
            out[k] = std::cos(omega * t - phase);
        }
        return;
    }
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        // Two independent pairs per step, so their long chains of operations overlap.
        const Pair index_a = {start + static_cast<double>(k), start + static_cast<double>(k + 1)};
        const Pair index_b = {start + static_cast<double>(k + 2),
                              start + static_cast<double>(k + 3)};
        store_pair(&out[k], reduced_cosine(omega * (index_a / rate) - phase));
        store_pair(&out[k + 2], reduced_cosine(omega * (index_b / rate) - phase));
    }
    for (; k < n; ++k) {
        out[k] = reduced_cosine(omega * time(k) - phase);
    }
}

std::optional<PeriodicOscillator> PeriodicOscillator::make(double hz, double rate) {
    if (!(whole(hz) && whole(rate) && rate > 0.0)) {
        return std::nullopt;
    }
    // cos is even, so a negative frequency reads the same table.
    const auto whole_hz = static_cast<std::int64_t>(std::abs(hz));
    const auto whole_rate = static_cast<std::int64_t>(rate);
    const std::int64_t period = whole_rate / std::gcd(whole_hz, whole_rate);
    if (period > MAX_PERIOD) {
        return std::nullopt;
    }
    return PeriodicOscillator(hz, whole_hz, whole_rate, period);
}

PeriodicOscillator::PeriodicOscillator(double hz, std::int64_t whole_hz, std::int64_t rate,
                                       std::int64_t period)
    : _hz(hz), _period(static_cast<std::size_t>(period)), _table(_period + RUN) {
    const std::int64_t step = whole_hz % rate;
    std::int64_t phase = 0; // (f m) mod rate, exact
    for (std::size_t m = 0; m < _period; ++m) {
        _table[m] = cosine_of_phase(phase, rate);
        phase = (phase + step) % rate;
    }
    for (std::size_t m = _period; m < _table.size(); ++m) {
        _table[m] = _table[m % _period];
    }
}

std::span<const double> PeriodicOscillator::values(std::int64_t first,
                                                   std::size_t count) const noexcept {
    const auto at = static_cast<std::size_t>(first % static_cast<std::int64_t>(_period));
    return std::span<const double>(_table).subspan(at, count);
}

} // namespace telmir
