#include "telmir/core/dsp/processor.hpp"

#include "telmir/core/dsp/fft.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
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

template <std::size_t N> std::array<Biquad, N> fixed_sections(const std::vector<Biquad> &design) {
    std::array<Biquad, N> sections;
    if (design.size() != N) {
        throw std::logic_error(
            fmt::format("Filter design has {} sections where {} were expected", design.size(), N));
    }
    std::copy(design.begin(), design.end(), sections.begin());
    return sections;
}

void check_finite(double value, const char *message) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument(message);
    }
}

} // namespace

double normalize_frequency(double hz, const TuningBand &band) {
    check_finite(hz, "Frequency must be finite");
    // nearbyint in the default rounding mode sends halves to the even neighbour.
    const double whole = std::nearbyint(hz);
    return std::clamp(whole, static_cast<double>(band.min_hz), static_cast<double>(band.max_hz));
}

SAQProcessor::SAQProcessor(double rate, double carrier, double tone, double bandwidth,
                           InputKind input)
    : _rate(rate), _carrier(carrier), _tone(tone), _bandwidth(bandwidth), _input(input) {
    _make_filters(carrier, bandwidth);
}

void SAQProcessor::_make_filters(double carrier, double bandwidth) {
    const double low = std::max(10.0, carrier - bandwidth);
    const double high = std::min(_rate / 2.0 - 100.0, carrier + bandwidth);
    const auto bp = fixed_sections<BP_SECTIONS>(butterworth_bandpass(BP_ORDER, low, high, _rate));
    // Receiver audio's arms at zero frequency keep the band's half width; the mirror image lies
    // twice the carrier away, at least 400 Hz.
    const double lp_cutoff = _input == InputKind::Audio ? bandwidth : LP_CUTOFF;
    const auto lp = fixed_sections<LP_SECTIONS>(butterworth_lowpass(LP_ORDER, lp_cutoff, _rate));
    const auto env =
        fixed_sections<ENV_SECTIONS>(butterworth_lowpass(ENV_ORDER, ENV_CUTOFF, _rate));
    _carrier = carrier;
    _bandwidth = bandwidth;
    _bp = bp;
    _lp = lp;
    _env_lp = env;
    // Every filter restarts from rest, the low-passes too although their designs are the same.
    _bp_state = {};
    _lp_state = {};
    _lp_q_state = {};
    _env_state = {};
}

void SAQProcessor::set_carrier(double carrier) {
    const double hz = normalize_frequency(carrier, band());
    if (hz == _carrier) {
        return; // same frequency: the stream goes on without a transient
    }
    _make_filters(hz, _bandwidth);
}

void SAQProcessor::set_bandwidth(double width) {
    check_finite(width, "Bandwidth must be finite");
    const double half = std::clamp(width, MIN_WIDTH, MAX_WIDTH) / 2.0;
    if (half == _bandwidth) {
        return;
    }
    _make_filters(_carrier, half);
}

void SAQProcessor::set_tone(double tone) {
    // A non-finite pitch would leave NaN in the monitor low-pass until the next retune.
    check_finite(tone, "Tone must be finite");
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
    const auto fits = [&](std::size_t size) { return size == 0 || size == block.size(); };
    if (!fits(envelope.size()) || !fits(monitor.size())) {
        throw std::invalid_argument(fmt::format(
            "Output storage of {} envelope and {} monitor values does not fit a block of {} "
            "samples",
            envelope.size(), monitor.size(), block.size()));
    }
    const bool with_monitor = !monitor.empty();
    const bool with_envelope = !envelope.empty();
    const bool shifted = with_monitor && _input == InputKind::Audio;
    // Read once per block: a retune or a tone change applies from the next block on.
    const double omega = (2.0 * std::numbers::pi) * (_carrier - _tone);
    for (std::size_t done = 0; done < block.size(); done += CHUNK) {
        const std::size_t n = std::min(CHUNK, block.size() - done);
        const std::span<const float> part = block.subspan(done, n);
        const std::span<double> envelope_part =
            with_envelope ? envelope.subspan(done, n) : std::span<double>();
        const std::span<float> monitor_part =
            with_monitor ? monitor.subspan(done, n) : std::span<float>();
        if (shifted && with_envelope) {
            _shift_chunk<true>(part, gain, envelope_part, monitor_part);
        } else if (shifted) {
            _shift_chunk<false>(part, gain, envelope_part, monitor_part);
        } else if (with_monitor && with_envelope) {
            _process_chunk<true, true>(part, gain, omega, envelope_part, monitor_part);
        } else if (with_monitor) {
            _process_chunk<true, false>(part, gain, omega, envelope_part, monitor_part);
        } else if (with_envelope) {
            _process_chunk<false, true>(part, gain, omega, envelope_part, monitor_part);
        } else {
            _process_chunk<false, false>(part, gain, omega, envelope_part, monitor_part);
        }
    }
}

// Works in two passes over a short stretch held on the stack: the band-pass alone, then the
// mixer with both low-passes, whose independent recursions overlap in the processor. Filters
// run on local copies so their state stays in registers. Each output's stage is compiled in
// only where it is asked for, so the fused loop of both stays as it is.
template <bool MONITOR, bool ENVELOPE>
void SAQProcessor::_process_chunk(std::span<const float> block, double gain,
                                  [[maybe_unused]] double omega,
                                  [[maybe_unused]] std::span<double> envelope,
                                  [[maybe_unused]] std::span<float> monitor) noexcept {
    const std::size_t n = block.size();
    std::array<double, CHUNK> filtered;
    [[maybe_unused]] std::array<double, CHUNK> oscillator;
    _band_pass(block, gain, std::span(filtered.data(), n));

    if constexpr (MONITOR) {
        local_oscillator(omega, _rate, _sample_index, std::span(oscillator.data(), n));
    }

    [[maybe_unused]] const auto lp = _lp;
    auto lp_state = _lp_state;
    [[maybe_unused]] const auto env_lp = _env_lp;
    auto env_state = _env_state;
    for (std::size_t k = 0; k < n; ++k) {
        [[maybe_unused]] const double f = filtered[k];
        if constexpr (MONITOR) {
            const double mixed = f * 2.0 * oscillator[k];
            monitor[k] = static_cast<float>(step_sections(lp, lp_state, mixed));
        }
        if constexpr (ENVELOPE) {
            const double mean_square = step_sections(env_lp, env_state, f * f);
            // The low-passed square can dip just below zero; sqrt(2) turns the mean square of a
            // sine, A^2 / 2, back into its amplitude A.
            envelope[k] = std::sqrt(std::max(mean_square, 0.0)) * std::numbers::sqrt2;
        }
    }
    _lp_state = lp_state;
    _env_state = env_state;
    _sample_index += static_cast<std::int64_t>(n);
}

void SAQProcessor::_band_pass(std::span<const float> block, double gain,
                              std::span<double> out) noexcept {
    const auto bp = _bp;
    auto bp_state = _bp_state;
    for (std::size_t k = 0; k < block.size(); ++k) {
        const double x = static_cast<double>(block[k]) * gain;
        // A NaN would stay in the filter state for good; it is taken as silence.
        const double limited = std::isnan(x) ? 0.0 : std::clamp(x, -INPUT_LIMIT, INPUT_LIMIT);
        out[k] = step_sections(bp, bp_state, limited);
    }
    _bp_state = bp_state;
}

// Receiver audio's monitor: z = filtered * e^(-j carrier t) on two arms, each low-passed, then
// 2 Re(z e^(j tone t)). A line at carrier + d comes out at tone + d with its amplitude.
template <bool ENVELOPE>
void SAQProcessor::_shift_chunk(std::span<const float> block, double gain,
                                [[maybe_unused]] std::span<double> envelope,
                                std::span<float> monitor) noexcept {
    const std::size_t n = block.size();
    std::array<double, CHUNK> filtered;
    std::array<double, CHUNK> down_cos;
    std::array<double, CHUNK> down_sin;
    std::array<double, CHUNK> up_cos;
    std::array<double, CHUNK> up_sin;
    _band_pass(block, gain, std::span(filtered.data(), n));
    const double down = 2.0 * std::numbers::pi * _carrier;
    const double up = 2.0 * std::numbers::pi * _tone;
    constexpr double QUARTER = std::numbers::pi / 2.0; // cos(x - pi/2) = sin(x)
    local_oscillator(down, _rate, _sample_index, std::span(down_cos.data(), n));
    local_oscillator(down, _rate, _sample_index, std::span(down_sin.data(), n), QUARTER);
    local_oscillator(up, _rate, _sample_index, std::span(up_cos.data(), n));
    local_oscillator(up, _rate, _sample_index, std::span(up_sin.data(), n), QUARTER);

    const auto lp = _lp;
    auto i_state = _lp_state;
    auto q_state = _lp_q_state;
    [[maybe_unused]] const auto env_lp = _env_lp;
    auto env_state = _env_state;
    for (std::size_t k = 0; k < n; ++k) {
        const double f = filtered[k];
        const double in_phase = step_sections(lp, i_state, f * down_cos[k]);
        const double quadrature = step_sections(lp, q_state, -f * down_sin[k]);
        monitor[k] = static_cast<float>(2.0 * (in_phase * up_cos[k] - quadrature * up_sin[k]));
        if constexpr (ENVELOPE) {
            const double mean_square = step_sections(env_lp, env_state, f * f);
            envelope[k] = std::sqrt(std::max(mean_square, 0.0)) * std::numbers::sqrt2;
        }
    }
    _lp_state = i_state;
    _lp_q_state = q_state;
    _env_state = env_state;
    _sample_index += static_cast<std::int64_t>(n);
}

namespace {

// pi split for Cody-Waite reduction: PI_HI and PI_MID hold 18 bits each, so their products
// with a quotient below 2^35 are exact; PI_LO carries the rest, including pi - double(pi),
// which is 0x1.1a62633145c07p-53 (std::sin(double(pi)) to the last bit).
constexpr double PI_HI =
    static_cast<double>(static_cast<std::int64_t>(std::numbers::pi * 0x1p16)) * 0x1p-16;
constexpr double PI_MID =
    static_cast<double>(static_cast<std::int64_t>((std::numbers::pi - PI_HI) * 0x1p34)) * 0x1p-34;
constexpr double PI_LO = (std::numbers::pi - PI_HI - PI_MID) + 0x1.1a62633145c07p-53;
// Largest phase whose quotient by pi stays below 2^35; beyond it (some ten days of running)
// the oscillator falls back to std::cos.
constexpr double REDUCTION_LIMIT = 0x1p35 * 3.0;
// Adding and subtracting this rounds a double below 2^51 to an integer (round to nearest).
constexpr double ROUNDER = 0x1.8p52;

// 1 / (2j)! with alternating signs: Taylor series of cos. On |r| <= pi/2 the first omitted
// term is below 2e-17.
constexpr std::array<double, 11> COS_TAYLOR = [] {
    std::array<double, 11> c{};
    double factorial = 1.0;
    for (std::size_t j = 0; j < c.size(); ++j) {
        if (j > 0) {
            factorial *= static_cast<double>((2 * j - 1) * (2 * j));
        }
        c[j] = (j % 2 == 0 ? 1.0 : -1.0) / factorial;
    }
    return c;
}();

// cos(phase) for |phase| < REDUCTION_LIMIT, on a double or on a vector of them (the same
// operations lane by lane, so the result does not depend on where a value sits in a block).
// phase = n pi + r with |r| <= pi/2, and cos(phase) = (-1)^n cos(r).
template <typename V> [[gnu::always_inline]] inline V reduced_cosine(V phase) noexcept {
    const V n = (phase * std::numbers::inv_pi + ROUNDER) - ROUNDER;
    const V r = ((phase - n * PI_HI) - n * PI_MID) - n * PI_LO;
    // 0 for even n, -1 for odd n: n/2 + 1/4 rounds to n/2 or to (n+1)/2.
    const V odd = n - 2.0 * ((n * 0.5 + 0.25 + ROUNDER) - ROUNDER);
    const V r2 = r * r;
    // Horner's rule from the highest power down, written out term by term.
    V c = r2 * COS_TAYLOR[COS_TAYLOR.size() - 1];
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        ((c = (c + COS_TAYLOR[COS_TAYLOR.size() - 2 - J]) * r2), ...);
    }
    (std::make_index_sequence<COS_TAYLOR.size() - 2>{});
    c = c + COS_TAYLOR[0];
    return (1.0 + 2.0 * odd) * c;
}

// Two doubles per SSE2 register; explicit so the loop is vectorised at any optimisation level.
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

void store_pair(double *p, Pair v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

} // namespace

void local_oscillator(double omega, double rate, std::int64_t first, std::span<double> out,
                      double phase) noexcept {
    const std::size_t n = out.size();
    if (n == 0) {
        return;
    }
    // Sample counts below 2^53 are exact in double, so start + k is the exact integer sum.
    constexpr std::int64_t EXACT = std::int64_t{1} << 53;
    const bool exact_count = first > -EXACT && first < EXACT - static_cast<std::int64_t>(n);
    const double start = static_cast<double>(first);
    const auto time = [&](std::size_t k) { return (start + static_cast<double>(k)) / rate; };
    const double reach = REDUCTION_LIMIT - std::abs(phase);
    if (!(exact_count && std::abs(omega * time(0)) < reach &&
          std::abs(omega * time(n - 1)) < reach)) {
        // Beyond some ten days of running, or with a degenerate omega: the library's cosine.
        for (std::size_t k = 0; k < n; ++k) {
            const double t = static_cast<double>(first + static_cast<std::int64_t>(k)) / rate;
            out[k] = std::cos(omega * t - phase);
        }
        return;
    }
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        // Two independent pairs per step, so their long chains of operations overlap.
        const Pair index_a = {start + static_cast<double>(k), start + static_cast<double>(k + 1)};
        const Pair index_b = {start + static_cast<double>(k + 2),
                              start + static_cast<double>(k + 3)};
        store_pair(&out[k], reduced_cosine(omega * (index_a / rate) - phase));
        store_pair(&out[k + 2], reduced_cosine(omega * (index_b / rate) - phase));
    }
    for (; k < n; ++k) {
        out[k] = reduced_cosine(omega * time(k) - phase);
    }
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
