#include "telmir/core/dsp/impulse_blanker.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

// Far below one step of 24-bit audio: the level climbs from here after digital silence.
constexpr double LEVEL_FLOOR = 1e-9;

} // namespace

ImpulseBlanker::ImpulseBlanker(double rate_hz)
    : _alpha(1.0 / std::max(1.0, LEVEL_SECONDS * rate_hz)),
      _warmup(static_cast<std::size_t>(std::ceil(WARMUP_SECONDS * rate_hz))) {}

void ImpulseBlanker::reset() noexcept {
    _level = 0.0;
    _seen = 0;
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
        if (std::isfinite(magnitude)) {
            _seen += _seen <= _warmup ? 1 : 0;
            const bool settled = _seen > _warmup;
            if (settled && magnitude > THRESHOLD * _level) {
                _hold = HOLD + LOOKAHEAD; // covers the delayed copy of this sample, then HOLD
            }
            // The first samples give a plain mean. After that a loud sample counts only up to
            // the bar, so a burst barely raises its own bar, while a level that began too low
            // (the band came up after silence) still climbs within milliseconds.
            const double rate = settled ? _alpha : 1.0 / static_cast<double>(_seen);
            const double bar = THRESHOLD * std::max(_level, LEVEL_FLOOR);
            const double taken = settled ? std::min(magnitude, bar) : magnitude;
            _level += rate * (taken - _level);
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
