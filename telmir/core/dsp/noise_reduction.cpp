#include "telmir/core/dsp/noise_reduction.hpp"

#include "telmir/core/dsp/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace telmir {

namespace {

struct Strength {
    double amount;
    double floor;
};

// Indexed by level; level 0 passes the sound through and never reaches the table.
constexpr std::array<Strength, 4> STRENGTHS = {{
    {0.0, 1.0},
    {0.8, 0.55},
    {1.4, 0.35},
    {2.2, 0.18},
}};

// A bin's power is compared with 1.25 times the median of its seven neighbours.
constexpr double NOISE_SCALE = 1.25;
// Smoothing of the power spectrum from frame to frame.
constexpr double POWER_KEEP = 0.65;
constexpr double POWER_NEW = 0.35;
// The gain rises quickly towards its target and falls slowly.
constexpr double GAIN_RISE = 0.7;
constexpr double GAIN_FALL = 0.2;

} // namespace

MonitorNoiseReducer::MonitorNoiseReducer(double level) {
    _pending.reserve(SIZE + HOP);
    _ready.reserve(2 * HOP);
    set_level(level);
}

void MonitorNoiseReducer::set_level(double level) {
    if (std::isnan(level)) {
        throw std::invalid_argument("Noise reduction level must be a number");
    }
    const int clamped = static_cast<int>(std::clamp(level, 0.0, 3.0));
    if (clamped == _level) {
        return;
    }
    _level = clamped;
    reset();
}

void MonitorNoiseReducer::reset() {
    // Square root of the periodic Hann window: analysis and synthesis together apply Hann.
    const std::vector<double> hann = hann_periodic(SIZE);
    std::transform(hann.begin(), hann.end(), _window.begin(),
                   [](double w) { return std::sqrt(w); });
    // The zeros put input sample n at output position n + latency, whatever the block sizes.
    _pending.assign(SIZE - HOP, 0.0);
    _ready.assign(HOP, 0.0);
    _overlap.fill(0.0);
    _weight.fill(0.0);
    _have_power = false;
    _power.fill(0.0);
    _gain.fill(1.0);
}

std::vector<float> MonitorNoiseReducer::process(std::span<const float> block) {
    std::vector<float> out(block.size());
    process(block, out);
    return out;
}

void MonitorNoiseReducer::process(std::span<const float> block, std::span<float> out) {
    if (out.size() != block.size()) {
        throw std::invalid_argument("Noise reducer output must be as long as its input");
    }
    if (_level == 0 || block.empty()) {
        std::copy(block.begin(), block.end(), out.begin());
        return;
    }
    std::size_t written = 0;
    const auto drain_ready = [&] {
        const std::size_t n = std::min(_ready.size(), out.size() - written);
        std::transform(_ready.begin(), _ready.begin() + static_cast<std::ptrdiff_t>(n),
                       out.begin() + static_cast<std::ptrdiff_t>(written),
                       [](double v) { return static_cast<float>(v); });
        _ready.erase(_ready.begin(), _ready.begin() + static_cast<std::ptrdiff_t>(n));
        written += n;
    };
    drain_ready();
    std::size_t consumed = 0;
    while (consumed < block.size()) {
        const std::size_t take = std::min(block.size() - consumed, SIZE - _pending.size());
        const auto from = block.begin() + static_cast<std::ptrdiff_t>(consumed);
        _pending.insert(_pending.end(), from, from + static_cast<std::ptrdiff_t>(take));
        consumed += take;
        if (_pending.size() == SIZE) {
            _process_frame();
            _pending.erase(_pending.begin(), _pending.begin() + HOP);
            _ready.insert(_ready.end(), _frame_out.begin(), _frame_out.end());
            drain_ready();
        }
    }
    // Every frame returns `hop` samples and the history started `hop` ahead, so the output
    // can always keep pace with the input.
}

void MonitorNoiseReducer::_process_frame() {
    for (std::size_t i = 0; i < SIZE; ++i) {
        _frame[i] = _pending[i] * _window[i];
    }
    _fft.forward(_frame, _spectrum);
    for (std::size_t k = 0; k < BINS; ++k) {
        const double p = std::norm(_spectrum[k]);
        _power[k] = _have_power ? POWER_KEEP * _power[k] + POWER_NEW * p : p;
    }
    _have_power = true;
    running_median7(_power, _noise);
    const auto [amount, floor_gain] = STRENGTHS[static_cast<std::size_t>(_level)];
    const double floor_squared = floor_gain * floor_gain;
    for (std::size_t k = 0; k < BINS; ++k) {
        const double noise = NOISE_SCALE * _noise[k];
        const double target =
            std::sqrt(std::max(1.0 - amount * noise / (_power[k] + 1e-20), floor_squared));
        const double step = target > _gain[k] ? GAIN_RISE : GAIN_FALL;
        _gain[k] += step * (target - _gain[k]);
        _spectrum[k] *= _gain[k];
    }
    _fft.inverse(_spectrum, _frame);
    for (std::size_t i = 0; i < SIZE; ++i) {
        _overlap[i] += _frame[i] * _window[i];
        _weight[i] += _window[i] * _window[i];
    }
    for (std::size_t i = 0; i < HOP; ++i) {
        _frame_out[i] = _overlap[i] / std::max(_weight[i], 1e-12);
    }
    std::copy(_overlap.begin() + HOP, _overlap.end(), _overlap.begin());
    std::fill(_overlap.end() - HOP, _overlap.end(), 0.0);
    std::copy(_weight.begin() + HOP, _weight.end(), _weight.begin());
    std::fill(_weight.end() - HOP, _weight.end(), 0.0);
}

} // namespace telmir
