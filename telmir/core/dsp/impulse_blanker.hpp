// Impulse-noise blanker for the wideband input: lightning crackle (sferics) comes as short
// broadband bursts far above the band's steady noise; silencing them for a few milliseconds
// costs the carrier far less than letting them ring through the band-pass.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace telmir {

// Runs on the GUI thread over raw blocks; never allocates. The first WARMUP_SECONDS only learn
// the level. Output lags the input by LOOKAHEAD
// samples so that the fade down is complete before an impulse reaches the output. State is
// carried across blocks, so the output does not depend on how the input is cut into blocks.
class ImpulseBlanker {
public:
    static constexpr std::size_t LOOKAHEAD = 24;    // 0.5 ms at 48 kHz: the length of each fade
    static constexpr std::size_t HOLD = 96;         // 2 ms kept silent after the last loud sample
    static constexpr double THRESHOLD = 8.0;        // times the running mean absolute level
    static constexpr double LEVEL_SECONDS = 0.02;   // time constant of the running level
    static constexpr double WARMUP_SECONDS = 0.001; // plain mean that sets the first level

    explicit ImpulseBlanker(double rate_hz);

    // in and out have the same length; out may be in.
    void process(std::span<const float> in, std::span<float> out) noexcept;
    void reset() noexcept;

    // Samples silenced (gain below one half) since construction or the last reset.
    std::size_t blanked() const noexcept { return _blanked; }
    double level() const noexcept { return _level; }

private:
    double _alpha;
    std::size_t _warmup; // samples that set the first level; nothing is blanked before
    std::size_t _seen = 0;
    double _level = 0.0;
    double _gain = 1.0;
    std::size_t _hold = 0;
    std::size_t _pos = 0;
    std::size_t _blanked = 0;
    std::array<float, LOOKAHEAD> _delay{};
};

} // namespace telmir
