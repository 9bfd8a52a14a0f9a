#include "telmir/core/dsp.hpp"

#include "telmir/core/fft.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace telmir {

namespace {

constexpr int BP_ORDER = 4; // analog prototype order; the band-pass has 8 poles
constexpr int LP_ORDER = 4; // monitor low-pass
constexpr double LP_CUTOFF = 1500.0;
constexpr int ENV_ORDER = 2; // envelope low-pass
constexpr double ENV_CUTOFF = 32.0;
constexpr double INPUT_LIMIT = 4.0;
constexpr double MIN_WIDTH = 50.0;
constexpr double MAX_WIDTH = 1000.0;

} // namespace

double normalize_frequency(double hz) {
    if (!std::isfinite(hz)) {
        throw std::invalid_argument("Frequency must be finite");
    }
    // nearbyint in the default rounding mode sends halves to the even neighbour.
    const double whole = std::nearbyint(hz);
    return std::clamp(whole, static_cast<double>(TUNE_MIN), static_cast<double>(TUNE_MAX));
}

SAQProcessor::SAQProcessor(double rate, double carrier, double tone, double bandwidth)
    : _rate(rate), _carrier(carrier), _tone(tone), _bandwidth(bandwidth) {
    _make_filters();
}

void SAQProcessor::_make_filters() {
    const double low = std::max(10.0, _carrier - _bandwidth);
    const double high = std::min(_rate / 2.0 - 100.0, _carrier + _bandwidth);
    _bp = SosCascade(butterworth_bandpass(BP_ORDER, low, high, _rate));
    _lp = SosCascade(butterworth_lowpass(LP_ORDER, LP_CUTOFF, _rate));
    _env_lp = SosCascade(butterworth_lowpass(ENV_ORDER, ENV_CUTOFF, _rate));
}

void SAQProcessor::set_carrier(double carrier) {
    const double hz = normalize_frequency(carrier);
    if (hz == _carrier) {
        return; // same frequency: the stream goes on without a transient
    }
    _carrier = hz;
    _make_filters();
}

void SAQProcessor::set_bandwidth(double width) {
    const double half = std::clamp(width, MIN_WIDTH, MAX_WIDTH) / 2.0;
    if (half == _bandwidth) {
        return;
    }
    _bandwidth = half;
    _make_filters();
}

void SAQProcessor::set_tone(double tone) {
    _tone = tone;
}

ProcessResult SAQProcessor::process(std::span<const float> block, double gain) {
    ProcessResult result;
    result.envelope.resize(block.size());
    result.monitor.resize(block.size());
    process(block, gain, result.envelope, result.monitor);
    return result;
}

void SAQProcessor::process(std::span<const float> block, double gain, std::span<double> envelope,
                           std::span<float> monitor) {
    if (envelope.size() != block.size() || monitor.size() != block.size()) {
        throw std::invalid_argument("Output storage must hold one value per input sample");
    }
    // Read once per block: a retune or tone change applies from the next block on.
    const double omega = (2.0 * std::numbers::pi) * (_carrier - _tone);
    const double sqrt2 = std::numbers::sqrt2;
    for (std::size_t k = 0; k < block.size(); ++k) {
        const double x =
            std::clamp(static_cast<double>(block[k]) * gain, -INPUT_LIMIT, INPUT_LIMIT);
        const double filtered = _bp.step(x);
        // Absolute sample time from the exact integer count, so the mixer's phase runs on
        // across blocks of any length.
        const double t = static_cast<double>(_sample_index + static_cast<std::int64_t>(k)) / _rate;
        const double mixed = filtered * 2.0 * std::cos(omega * t);
        monitor[k] = static_cast<float>(_lp.step(mixed));
        const double e = _env_lp.step(filtered * filtered);
        envelope[k] = std::sqrt(std::max(e, 0.0)) * sqrt2;
    }
    _sample_index += static_cast<std::int64_t>(block.size());
}

namespace {

constexpr std::size_t MIN_SPECTRUM_SAMPLES = 256;
constexpr double LEVEL_FLOOR = 1e-10; // -200 dB

// An FFT plan with its Hann window and scratch storage for one length. The receive loop asks
// for the same length (its full history) on every tick, so plans are kept per thread and
// reused; a handful of lengths covers the history filling up after start.
class SpectrumPlan {
public:
    explicit SpectrumPlan(std::size_t n) : _fft(n), _window(n), _windowed(n), _bins(_fft.bins()) {
        double sum = 0.0;
        const double denominator = static_cast<double>(n - 1);
        for (std::size_t i = 0; i < n; ++i) {
            // Symmetric Hann: zero at both ends.
            _window[i] =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / denominator);
            sum += _window[i];
        }
        // Normalised so that a sine of amplitude 1 centred on a bin reads 1 (0 dB).
        _scale = std::max(sum / 2.0, 1.0);
    }

    std::size_t size() const noexcept { return _fft.size(); }

    template <typename T> Spectrum run(std::span<const T> data, double rate) {
        const std::size_t n = size();
        for (std::size_t i = 0; i < n; ++i) {
            _windowed[i] = static_cast<double>(data[i]) * _window[i];
        }
        _fft.forward(_windowed, _bins);
        Spectrum result;
        result.frequencies.resize(_bins.size());
        result.levels.resize(_bins.size());
        for (std::size_t k = 0; k < _bins.size(); ++k) {
            const double magnitude = std::abs(_bins[k]) / _scale;
            result.levels[k] = 20.0 * std::log10(std::max(magnitude, LEVEL_FLOOR));
            result.frequencies[k] = static_cast<double>(k) * rate / static_cast<double>(n);
        }
        return result;
    }

private:
    RealFft _fft;
    std::vector<double> _window;
    std::vector<double> _windowed;
    std::vector<std::complex<double>> _bins;
    double _scale = 1.0;
};

SpectrumPlan &plan_for(std::size_t n) {
    constexpr std::size_t CACHED_LENGTHS = 4;
    thread_local std::vector<std::unique_ptr<SpectrumPlan>> plans;
    const auto found = std::find_if(plans.begin(), plans.end(),
                                    [n](const auto &plan) { return plan->size() == n; });
    if (found != plans.end()) {
        // Most recently used first, so the steady-state length is found at once.
        std::rotate(plans.begin(), found, found + 1);
        return *plans.front();
    }
    if (plans.size() == CACHED_LENGTHS) {
        plans.pop_back();
    }
    plans.insert(plans.begin(), std::make_unique<SpectrumPlan>(n));
    return *plans.front();
}

template <typename T> Spectrum spectrum_of(std::span<const T> data, double rate) {
    if (data.size() < MIN_SPECTRUM_SAMPLES) {
        return {};
    }
    return plan_for(data.size()).run(data, rate);
}

} // namespace

Spectrum spectrum(std::span<const float> data, double rate) {
    return spectrum_of(data, rate);
}

Spectrum spectrum(std::span<const double> data, double rate) {
    return spectrum_of(data, rate);
}

} // namespace telmir
