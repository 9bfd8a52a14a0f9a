#include "telmir/core/dsp/resampler.hpp"

#include "telmir/core/base/constants.hpp"

#include <soxr.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace telmir {

namespace {

// libsoxr's high quality: 20-bit precision, beyond a 16-bit file and the noise floor of a 24-bit
// sound card, at twice the speed of its 28-bit recipe.
constexpr unsigned long RECIPE = SOXR_HQ;
constexpr double DEFAULT_PASSBAND_END = 0.913; // of the lower Nyquist frequency, the library's
constexpr double WIDEST_PASSBAND_END = 0.995;

// The library keeps 91.3 % of the lower Nyquist frequency flat. Below about 39 kHz that would
// roll off the top of the receive band, which such a rate still carries, so the passband is
// widened to reach TUNE_MAX there (a longer filter, for those few rates only).
double passband_end(double input_rate_hz) {
    const double nyquist_hz = std::min(input_rate_hz, static_cast<double>(RATE)) / 2.0;
    const double needed = TUNE_MAX / nyquist_hz;
    if (needed <= DEFAULT_PASSBAND_END || needed >= 1.0) {
        return DEFAULT_PASSBAND_END;
    }
    return std::min(needed, WIDEST_PASSBAND_END);
}

soxr *create(double input_rate_hz) {
    if (!(input_rate_hz > 0.0 && std::isfinite(input_rate_hz))) {
        throw std::invalid_argument(fmt::format("Invalid input rate {} Hz", input_rate_hz));
    }
    soxr_quality_spec_t quality = soxr_quality_spec(RECIPE, 0);
    quality.passband_end = passband_end(input_rate_hz);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // One thread: files are decoded in parallel, each on a core of its own.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr *resampler = soxr_create(input_rate_hz, RATE, 1, &error, &io, &quality, &runtime);
    if (error != nullptr) {
        soxr_delete(resampler);
        throw std::runtime_error(
            fmt::format("Cannot convert {} Hz to {} Hz: {}", input_rate_hz, RATE, error));
    }
    return resampler;
}

} // namespace

void Resampler::Deleter::operator()(soxr *resampler) const noexcept {
    soxr_delete(resampler);
}

Resampler::Resampler(double input_rate_hz)
    : _input_rate_hz(input_rate_hz), _soxr(create(input_rate_hz)) {}

std::span<const float> Resampler::process(std::span<const float> input) {
    if (input.empty()) {
        return {};
    }
    return _run(input.data(), input.size());
}

std::span<const float> Resampler::finish() {
    return _run(nullptr, 0);
}

// The library takes no more input than its output room allows, and holds back what its filter
// has not yet seen the end of; the call is repeated until all input is taken (or, at the end,
// until nothing more comes out).
std::span<const float> Resampler::_run(const float *input, std::size_t frames) {
    const double ratio = RATE / _input_rate_hz;
    const auto room = static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 64;
    if (_output.size() < room) {
        _output.resize(room);
    }
    std::size_t taken = 0;
    std::size_t made = 0;
    for (;;) {
        if (made == _output.size()) {
            _output.resize(2 * _output.size());
        }
        std::size_t used = 0;
        std::size_t out = 0;
        const soxr_error_t error =
            soxr_process(_soxr.get(), input == nullptr ? nullptr : input + taken, frames - taken,
                         &used, _output.data() + made, _output.size() - made, &out);
        if (error != nullptr) {
            throw std::runtime_error(fmt::format("Cannot convert the sample rate: {}", error));
        }
        taken += used;
        made += out;
        const bool input_left = input != nullptr && taken < frames;
        const bool end_left = input == nullptr && out > 0;
        if (!input_left && !end_left) {
            break;
        }
    }
    return {_output.data(), made};
}

} // namespace telmir
