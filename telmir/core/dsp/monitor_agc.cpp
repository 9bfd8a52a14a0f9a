/*
 * Levels the monitor tone sample by sample and tracks a decaying peak for display. MonitorAgc
 * follows the level of the incoming samples but applies the resulting gain to delayed ones, so
 * both share one running peak and a ring that must see the samples in order.
 */
#include "telmir/core/dsp/monitor_agc.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

double from_db(double db) {
    return std::pow(10.0, db / 20.0);
}

const double MAX_GAIN = from_db(MonitorAgc::MAX_GAIN_DB);
const double MIN_GAIN = from_db(MonitorAgc::MIN_GAIN_DB);

} // namespace

// At 48000 samples a second the hang is 57600 samples and the delay 240. The delay is at least one
// sample, as process reads the ring before writing it.
MonitorAgc::MonitorAgc(double rate_hz)
    : _attack(1.0 - std::exp(-1.0 / (ATTACK_S * rate_hz))),
      _release(from_db(-RELEASE_DB_S / rate_hz)), _hang_samples(std::lround(HANG_S * rate_hz)),
      _delay(static_cast<std::size_t>(std::max<long>(1, std::lround(LOOKAHEAD_S * rate_hz))),
             0.0f) {}

void MonitorAgc::process(std::span<float> block) noexcept {
    for (float &sample : block) {
        const double x = static_cast<double>(sample);
        const double level = std::fabs(x);
        // In the 5 ms of lookahead, 2.5 attack constants, the peak covers about 92% of a step up.
        if (level > _peak) {
            _peak += (level - _peak) * _attack;
            _held = 0;
        } else if (_held < _hang_samples) {
            ++_held;
        } else {
            _peak *= _release;
        }
        const double delayed = static_cast<double>(_delay[_next]);
        _delay[_next] = sample;
        _next = _next + 1 == _delay.size() ? 0 : _next + 1;
        sample = static_cast<float>(std::clamp(delayed * gain(), -LIMIT, LIMIT));
    }
}

void MonitorAgc::reset() noexcept {
    _peak = 0.0;
    _held = 0;
    std::fill(_delay.begin(), _delay.end(), 0.0f);
    _next = 0;
}

double MonitorAgc::gain() const noexcept {
    // Written so that a peak of zero gives the highest gain rather than a division by zero.
    return _peak * MAX_GAIN > TARGET ? std::max(TARGET / _peak, MIN_GAIN) : MAX_GAIN;
}

MonitorPeak::MonitorPeak(double rate_hz) : _rate_hz(rate_hz) {}

void MonitorPeak::add(std::span<const float> block) noexcept {
    float block_peak = 0.0f;
    for (const float sample : block) {
        block_peak = std::max(block_peak, std::fabs(sample));
    }
    const double seconds = static_cast<double>(block.size()) / _rate_hz;
    // Scaling the fall by the block's duration keeps it at 6 dB a second for any block length.
    _peak = std::max(static_cast<double>(block_peak), _peak * from_db(-FALL_DB_S * seconds));
}

} // namespace telmir
