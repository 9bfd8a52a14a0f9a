#include "telmir/core/dsp/impulse_blanker.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

ImpulseBlanker::ImpulseBlanker(double rate_hz)
    : _alpha(1.0 / std::max(1.0, LEVEL_SECONDS * rate_hz)) {}

void ImpulseBlanker::reset() noexcept {
    _level = 0.0;
    _gain = 1.0;
    _hold = 0;
    _pos = 0;
    _blanked = 0;
    _delay.fill(0.0f);
}

void ImpulseBlanker::process(std::span<const float> in, std::span<float> out) noexcept {
    constexpr double STEP = 1.0 / static_cast<double>(LOOKAHEAD);
    const std::size_t n = std::min(in.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float x = in[i];
        const double magnitude = std::fabs(static_cast<double>(x));
        if (_level == 0.0 && std::isfinite(magnitude)) {
            _level = magnitude; // starts from the first sound rather than creeping up from zero
        }
        if (_level > 0.0 && magnitude > THRESHOLD * _level) {
            // Covers the delayed copy of this sample, then HOLD more.
            _hold = HOLD + LOOKAHEAD;
        } else if (_hold == 0 && std::isfinite(magnitude)) {
            // Learns only from what is let through, so a burst does not raise its own bar.
            _level += _alpha * (magnitude - _level);
        }
        const double target = _hold > 0 ? 0.0 : 1.0;
        _hold -= _hold > 0 ? 1 : 0;
        _gain = target < _gain ? std::max(target, _gain - STEP) : std::min(target, _gain + STEP);
        const float delayed = _delay[_pos];
        _delay[_pos] = x;
        _pos = _pos + 1 == LOOKAHEAD ? 0 : _pos + 1;
        _blanked += _gain < 0.5 ? 1 : 0;
        out[i] = static_cast<float>(static_cast<double>(delayed) * _gain);
    }
}

} // namespace telmir
