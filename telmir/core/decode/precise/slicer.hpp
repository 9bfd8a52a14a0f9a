#pragma once

#include "telmir/core/decode/precise/steps.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telmir {

// The rough decision where the key is probably down, which the phase tracker and the first
// speed estimate need: the power of the coherent sum over a window shorter than a dot, against
// levels from the 20th and 90th percentiles of the last 1.5 seconds, with hysteresis. It also
// marks the steps well inside a gap (`deep`) and keeps the lengths of its latest marks and gaps.
class RoughSlicer {
public:
    // Steps between the two of each lag product (Step::sum_lag): turns of up to half a turn
    // between them, +-31 Hz, tell the offset unambiguously.
    static constexpr std::int64_t LAG = 2;
    static constexpr std::int64_t LONG_LAG = 8; // +-7.8 Hz, four times finer

    RoughSlicer();

    // Starts over at the ring's first step, to slice with windows of `half_window` steps either
    // side.
    void restart(const StepRing &steps, int half_window = 1);
    // Decides step k from the steps within `half_window` either side (those made so far).
    void slice(StepRing &steps, std::int64_t k, int half_window);

    // Lengths in seconds of the latest rough marks and gaps, oldest first.
    const std::vector<double> &marks() const noexcept { return _marks; }
    const std::vector<double> &gaps() const noexcept { return _gaps; }
    // One step's mark power over its noise (amplitude over one component's spread, squared),
    // from the levels of the matched window (it needs no carrier phase), the best of the last
    // few seconds. 0 while unknown.
    double step_snr() const noexcept;

private:
    void _update_levels(const StepRing &steps, std::int64_t k);
    double _quietest_noise(const StepRing &steps, int half_window);
    void _count_run(bool on);
    void _mark_deep(StepRing &steps, std::int64_t k) const;

    bool _on = false;
    double _noise_level = 0.0;
    double _quiet_noise = 0.0; // the quietest stretch's, at the restart
    double _mark_level = 0.0;
    std::int64_t _levels_at = 0;
    std::vector<double> _scratch;
    std::vector<double> _marks;
    std::vector<double> _gaps;
    int _run_length = 0;
    int _window_steps = 1; // of the matched window the levels were measured with
    double _snr_held = 0.0;
    std::array<double, 24> _snr_recent{}; // the last 3 s of level updates
    std::size_t _snr_next = 0;
    double _snr_now() const noexcept;
};

} // namespace telmir
