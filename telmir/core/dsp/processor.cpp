#include "telmir/core/dsp/processor.hpp"

#include "telmir/core/dsp/fft.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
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
    const bool mixed = with_monitor && !shifted;
    // Read once per block: a retune or a tone change applies from the next block on.
    const double mixing_hz = _carrier - _tone;
    if (mixed && !(_mixer_table_hz == mixing_hz)) {
        // Made when the monitor first needs this frequency; any other frequency is computed.
        _mixer_table = PeriodicOscillator::make(mixing_hz, _rate);
        _mixer_table_hz = mixing_hz;
    }
    const double omega = (2.0 * std::numbers::pi) * mixing_hz;
    std::array<double, CHUNK> computed;
    for (std::size_t done = 0; done < block.size(); done += CHUNK) {
        const std::size_t n = std::min(CHUNK, block.size() - done);
        const std::span<const float> part = block.subspan(done, n);
        const std::span<double> envelope_part =
            with_envelope ? envelope.subspan(done, n) : std::span<double>();
        const std::span<float> monitor_part =
            with_monitor ? monitor.subspan(done, n) : std::span<float>();
        const double *oscillator = nullptr;
        if (mixed && _mixer_table) {
            oscillator = _mixer_table->values(_sample_index, n).data();
        } else if (mixed) {
            local_oscillator(omega, _rate, _sample_index, std::span(computed.data(), n));
            oscillator = computed.data();
        }
        if (shifted && with_envelope) {
            _shift_chunk<true>(part, gain, envelope_part, monitor_part);
        } else if (shifted) {
            _shift_chunk<false>(part, gain, envelope_part, monitor_part);
        } else if (with_monitor && with_envelope) {
            _process_chunk<true, true>(part, gain, oscillator, envelope_part, monitor_part);
        } else if (with_monitor) {
            _process_chunk<true, false>(part, gain, oscillator, envelope_part, monitor_part);
        } else if (with_envelope) {
            _process_chunk<false, true>(part, gain, oscillator, envelope_part, monitor_part);
        } else {
            _process_chunk<false, false>(part, gain, oscillator, envelope_part, monitor_part);
        }
    }
}

namespace {

using Pair = double __attribute__((vector_size(2 * sizeof(double))));
using Lanes = std::int64_t __attribute__((vector_size(2 * sizeof(std::int64_t))));

// Two sections side by side, one in each lane of a register. Each lane computes what
// BiquadState::step computes, operation for operation, so the results are the same to the bit.
struct SectionPair {
    Pair b0, b1, b2, a1, a2;
    Pair z1, z2;

    SectionPair(const Biquad &s, const Biquad &t, const BiquadState &u,
                const BiquadState &v) noexcept
        : b0{s.b0, t.b0}, b1{s.b1, t.b1}, b2{s.b2, t.b2}, a1{s.a1, t.a1}, a2{s.a2, t.a2},
          z1{u.z1, v.z1}, z2{u.z2, v.z2} {}

    // A lane whose `live` is 0 computes but keeps its state: it has no sample yet, or no more.
    template <bool ALL_LIVE> Pair step(Pair x, [[maybe_unused]] Lanes live) noexcept {
        const Pair y = b0 * x + z1;
        const Pair next_z1 = (b1 * x + z2) - a1 * y;
        const Pair next_z2 = b2 * x - a2 * y;
        if constexpr (ALL_LIVE) {
            z1 = next_z1;
            z2 = next_z2;
        } else {
            z1 = live ? next_z1 : z1;
            z2 = live ? next_z2 : z2;
        }
        return y;
    }

    void store(BiquadState &u, BiquadState &v) const noexcept {
        u = {z1[0], z2[0]};
        v = {z1[1], z2[1]};
    }
};

// The samples times the gain, each clamped to the input limit, two at a time. A NaN would
// stay in the filter state for good; it is taken as silence.
void limit(std::span<const float> block, double gain, double *out) noexcept {
    const Pair low = {-INPUT_LIMIT, -INPUT_LIMIT};
    const Pair high = {INPUT_LIMIT, INPUT_LIMIT};
    const Pair zero = {0.0, 0.0};
    const auto one = [&](Pair x) {
        const Pair clamped = x < low ? low : (high < x ? high : x);
        return x == x ? clamped : zero;
    };
    std::size_t k = 0;
    for (; k + 2 <= block.size(); k += 2) {
        const Pair x =
            Pair{static_cast<double>(block[k]), static_cast<double>(block[k + 1])} * gain;
        const Pair y = one(x);
        out[k] = y[0];
        out[k + 1] = y[1];
    }
    if (k < block.size()) {
        out[k] = one(Pair{static_cast<double>(block[k]), 0.0} * gain)[0];
    }
}

} // namespace

// The sections run as a pipeline over the stretch: at step k the band-pass's four sections
// work on samples k, k-1, k-2 and k-3, the envelope's low-pass and the monitor's first section
// on k-4 and the monitor's second on k-5, two sections to a register. The recursions of all
// of them then overlap in the processor, where one sample through the whole cascade is one
// long chain of dependent operations. The first and last steps find some sections without a
// sample; those lanes keep their state, so the stretch ends with every filter exactly where
// running the sections one after the other would leave it.
template <bool MONITOR, bool ENVELOPE>
void SAQProcessor::_process_chunk(std::span<const float> block, double gain,
                                  [[maybe_unused]] const double *oscillator,
                                  [[maybe_unused]] std::span<double> envelope,
                                  [[maybe_unused]] std::span<float> monitor) noexcept {
    const std::size_t n = block.size();
    // The stage of the last section that runs: the monitor's second, the envelope's, or the
    // band-pass's last.
    constexpr std::size_t LAST = MONITOR ? 5 : ENVELOPE ? 4 : 3;
    SectionPair bp_early(_bp[0], _bp[1], _bp_state[0], _bp_state[1]);
    SectionPair bp_late(_bp[2], _bp[3], _bp_state[2], _bp_state[3]);
    SectionPair lp(_lp[0], _lp[1], _lp_state[0], _lp_state[1]);
    const Biquad env_lp = _env_lp[0];
    BiquadState env_state = _env_state[0];
    // Each pair's outputs of the previous step, the next sections' inputs.
    Pair early_out{};
    Pair late_out{};
    Pair lp_out{};
    std::array<double, CHUNK> input;
    limit(block, gain, input.data());

    // Inlined everywhere, so that the sections stay in registers.
    const auto step = [&]<bool EDGE>(std::size_t k) __attribute__((always_inline)) {
        // Whether the section at `stage` has a sample of this stretch at step k.
        const auto has_sample = [k, n](std::size_t stage) {
            return !EDGE || (k >= stage && k - stage < n);
        };
        const auto live = [&](std::size_t stage) {
            return Lanes{has_sample(stage) ? -1 : 0, has_sample(stage + 1) ? -1 : 0};
        };
        const double x = has_sample(0) ? input[k] : 0.0;
        const Pair early_in = {x, early_out[0]};
        const Pair late_in = {early_out[1], late_out[0]};
        // The band-pass's output for sample k - 4, from the previous step.
        [[maybe_unused]] const double filtered = late_out[1];
        if constexpr (ENVELOPE) {
            if (has_sample(4)) {
                const double mean_square = env_state.step(env_lp, filtered * filtered);
                // The low-passed square can dip just below zero; sqrt(2) turns the mean square
                // of a sine, A^2 / 2, back into its amplitude A.
                envelope[k - 4] = std::sqrt(std::max(mean_square, 0.0)) * std::numbers::sqrt2;
            }
        }
        [[maybe_unused]] Pair lp_in{};
        if constexpr (MONITOR) {
            const double mixed = has_sample(4) ? filtered * 2.0 * oscillator[k - 4] : 0.0;
            lp_in = Pair{mixed, lp_out[0]};
        }
        early_out = bp_early.step<!EDGE>(early_in, live(0));
        late_out = bp_late.step<!EDGE>(late_in, live(2));
        if constexpr (MONITOR) {
            lp_out = lp.step<!EDGE>(lp_in, live(4));
            if (has_sample(5)) {
                monitor[k - 5] = static_cast<float>(lp_out[1]);
            }
        }
    };
    const std::size_t steps = n + LAST;
    std::size_t k = 0;
    for (; k < LAST; ++k) {
        step.template operator()<true>(k);
    }
    for (; k < n; ++k) {
        step.template operator()<false>(k);
    }
    for (; k < steps; ++k) {
        step.template operator()<true>(k);
    }
    bp_early.store(_bp_state[0], _bp_state[1]);
    bp_late.store(_bp_state[2], _bp_state[3]);
    if constexpr (MONITOR) {
        lp.store(_lp_state[0], _lp_state[1]);
    }
    _env_state[0] = env_state;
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

constexpr std::size_t MIN_SPECTRUM_SAMPLES = 256;
constexpr double POWER_FLOOR = 1e-20; // -200 dB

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
        const double scale = std::max(sum / 2.0, 1.0);
        _power_scale = 1.0 / (scale * scale);
    }

    std::size_t size() const noexcept { return _fft.size(); }

    // The bins first..last - 1 of the spectrum of `data`.
    template <typename T>
    Spectrum run(std::span<const T> data, double rate, std::size_t first = 0,
                 std::size_t last = SIZE_MAX) {
        const std::size_t n = size();
        for (std::size_t i = 0; i < n; ++i) {
            _windowed[i] = static_cast<double>(data[i]) * _window[i];
        }
        _fft.forward(_windowed, _bins);
        last = std::min(last, _bins.size());
        first = std::min(first, last);
        Spectrum result;
        result.frequencies.resize(last - first);
        result.levels.resize(last - first);
        for (std::size_t k = first; k < last; ++k) {
            // 10 log10 of the power is 20 log10 of the magnitude, without a square root.
            const double power = std::norm(_bins[k]) * _power_scale;
            result.levels[k - first] = 10.0 * std::log10(std::max(power, POWER_FLOOR));
            result.frequencies[k - first] = static_cast<double>(k) * rate / static_cast<double>(n);
        }
        return result;
    }

private:
    RealFft _fft;
    std::vector<double> _window;
    std::vector<double> _windowed;
    std::vector<std::complex<double>> _bins;
    double _power_scale = 1.0; // squared bins to the power of a full-scale sine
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

Spectrum band_spectrum(std::span<const float> data, double rate, double low_hz, double high_hz) {
    if (data.size() < MIN_SPECTRUM_SAMPLES || !(rate > 0.0)) {
        return {};
    }
    const double bin_hz = rate / static_cast<double>(data.size());
    // The bins k * bin_hz within the range, both ends included.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(low_hz / bin_hz - 1e-9)));
    const auto last =
        static_cast<std::size_t>(std::max(0.0, std::floor(high_hz / bin_hz + 1e-9) + 1.0));
    return plan_for(data.size()).run(data, rate, first, last);
}

} // namespace telmir
