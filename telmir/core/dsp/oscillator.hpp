#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace telmir {

// The mixer's local oscillator: out[k] = cos(omega * t_k - phase) with t_k = (first + k) /
// rate, the time taken in double precision from the exact sample count. Agrees with std::cos
// of that argument to about 1e-15 at any time, so the phase carries on across blocks of any
// length; the argument itself is rounded, by about 3e-16 of its size (up to 1e-7 rad after an
// hour at 16.5 kHz). A phase of pi / 2 gives the sine. For any frequency; the antenna's mixer
// reads a whole-hertz one from a PeriodicOscillator instead.
void local_oscillator(double omega, double rate, std::int64_t first, std::span<double> out,
                      double phase = 0.0) noexcept;

// The same cosine at a whole-hertz frequency f and a whole-numbered rate, from a table: it
// repeats every rate / gcd(f, rate) samples (32 at 16 500 Hz and 48 kHz), and each tabulated
// value is the cosine of the exact phase 2 pi ((f n) mod rate) / rate, so the oscillator stays
// exact however long it runs, and reading it costs a load per sample.
class PeriodicOscillator {
public:
    // Longest stretch that values() gives at once.
    static constexpr std::size_t RUN = 1024;
    // Longest period tabulated, in samples; any frequency at 48 kHz fits.
    static constexpr std::int64_t MAX_PERIOD = 1 << 16;

    // A table for `hz` at `rate` when both are whole numbers, the rate positive and the period
    // no longer than MAX_PERIOD; nothing otherwise (then local_oscillator serves).
    static std::optional<PeriodicOscillator> make(double hz, double rate);

    double hz() const noexcept { return _hz; }
    std::size_t period() const noexcept { return _period; }

    // cos(2 pi f (first + k) / rate) for k = 0 .. count - 1, count <= RUN, first >= 0.
    std::span<const double> values(std::int64_t first, std::size_t count) const noexcept;

private:
    PeriodicOscillator(double hz, std::int64_t whole_hz, std::int64_t rate, std::int64_t period);

    double _hz;
    std::size_t _period;
    // One period from phase 0, then its first RUN values again, so that any stretch of up to
    // RUN values lies in one piece.
    std::vector<double> _table;
};

} // namespace telmir
