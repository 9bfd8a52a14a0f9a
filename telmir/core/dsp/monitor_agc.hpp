// Automatic gain of the monitor tone, so that a signal is heard at one level whatever level the
// sound card delivers it at.
#pragma once

#include <span>
#include <vector>

namespace telmir {

// A receiver's AGC on the monitor: the gain brings the tone's peak to TARGET, rising slowly
// once the tone has been weaker for HANG_S (so the gaps of keying are not filled with noise)
// and falling at once when it grows stronger. The tone is delayed by LOOKAHEAD_S, so the gain
// has fallen before a key-down edge is heard, instead of clipping it. The gain stays between
// MIN_GAIN_DB and MAX_GAIN_DB; the samples never exceed LIMIT. Not thread-safe; one owner
// drives it; allocates only when constructed.
class MonitorAgc {
public:
    static constexpr double TARGET = 0.25;      // -12 dBFS, about the output check's level
    static constexpr double LIMIT = 0.9;        // a strong keying edge is clipped here at worst
    static constexpr double MAX_GAIN_DB = 75.0; // a tone 87 dB under full scale is still heard
    static constexpr double MIN_GAIN_DB = -40.0;
    static constexpr double ATTACK_S = 0.002;    // the peak follows a rising tone this fast
    static constexpr double HANG_S = 1.2;        // longer than a word space at 5 WPM
    static constexpr double RELEASE_DB_S = 10.0; // then the gain rises this fast
    static constexpr double LOOKAHEAD_S = 0.005;

    explicit MonitorAgc(double rate_hz);

    // Applies the gain to `block` in place.
    void process(std::span<float> block) noexcept;
    // Forgets the level: the next tone starts from the highest gain it falls under.
    void reset() noexcept;

    // The gain now applied, as a factor.
    double gain() const noexcept;

private:
    double _attack;  // per-sample step of the peak toward a higher level
    double _release; // per-sample factor of the peak after the hang
    long _hang_samples;
    double _peak = 0.0;        // the tone's followed peak level
    long _held = 0;            // samples since the peak last rose
    std::vector<float> _delay; // the last LOOKAHEAD_S of the tone, a ring
    std::size_t _next = 0;     // the ring's oldest sample, the one played next
};

// The peak of the monitor over the last seconds, as the output check's level follows it.
class MonitorPeak {
public:
    static constexpr double FALL_DB_S = 6.0;

    explicit MonitorPeak(double rate_hz);

    void add(std::span<const float> block) noexcept;
    void reset() noexcept { _peak = 0.0; }
    double peak() const noexcept { return _peak; }

private:
    double _rate_hz;
    double _peak = 0.0;
};

} // namespace telmir
