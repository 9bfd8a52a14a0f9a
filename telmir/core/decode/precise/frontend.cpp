#include "telmir/core/decode/precise/frontend.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>

namespace telmir {

namespace {

constexpr std::size_t FIRST_TAPS = 64;
constexpr double FIRST_CUTOFF_HZ = 1500.0; // flat to +-150 Hz, nothing folds into +-120 Hz
constexpr double FIRST_BETA = 5.5;
constexpr std::size_t SECOND_TAPS = 54;
constexpr double SECOND_CUTOFF_HZ = 250.0; // flat to +-120 Hz, about -70 dB from 380 Hz
constexpr double SECOND_BETA = 6.8;
constexpr double INPUT_LIMIT = 4.0;

// Blanker, at 3 kHz where an atmospheric is still a few samples long: a burst must stand
// BLANK_RATIO above the running power, end within BURST_MAX samples (8 ms: a long
// atmospheric through the first FIR) and end by falling back to the level before it. A
// carrier's mark lasts far longer and passes, and the running power follows it up within
// milliseconds; a strong one (a receiver's audio holds its carrier 10 to 30 dB above the noise
// of the whole band) is followed up so fast that its loud start ended within a burst's length,
// and every mark lost its first milliseconds, a fifth of the recording of a bug fist.
constexpr double BLANK_RATIO = 6.0;
// A real input's mirror lies twice the receive frequency below it. Where that falls within the
// first stage's pass band (a receiver's audio tone below about 1.5 kHz), the carrier and its
// mirror beat at 3 kHz, and the peaks of the beat looked like bursts: a tenth of a real
// recording was zeroed. There the blanker stays out (the second stage takes the mirror away).
constexpr double MIRROR_CLEAR_HZ = 2.0 * FIRST_CUTOFF_HZ;
constexpr std::size_t BURST_MAX = 24;
constexpr std::size_t GUARD = 3;
// A short loud run is watched this many samples on (4 ms: a long atmospheric's tail decays
// within it), and it fell back when the last FELL_BACK_SAMPLES of them average no more than
// BLANK_RATIO over the level before the run.
constexpr std::size_t WATCH = 12;
constexpr std::size_t FELL_BACK_SAMPLES = 6;
constexpr std::size_t DELAY = BURST_MAX + WATCH + GUARD + 2;
constexpr char QUIET = 0;
constexpr char LOUD = 1;
constexpr char ZERO = 2;
constexpr char PENDING = 3;
static_assert(DELAY < PreciseFrontEnd::BLANK_RING, "the delay line holds DELAY + 1 samples");
constexpr std::int64_t WARM_UP = 300;
constexpr double POWER_RATE = 1.0 / 60.0; // 20 ms

// Sum of a[i] * b[i] with four partial sums, so the loop pipelines without reassociation.
float dot(const float *a, const float *b, std::size_t n) noexcept {
    float s0 = 0.0F;
    float s1 = 0.0F;
    float s2 = 0.0F;
    float s3 = 0.0F;
    // The bound is computed once: GCC at -O3 misreads `i + 4 <= n` as a loop that may wrap.
    const std::size_t whole = n - n % 4;
    std::size_t i = 0;
    for (; i < whole; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) {
        s0 += a[i] * b[i];
    }
    return (s0 + s1) + (s2 + s3);
}

// The modified Bessel function I0 by its power series, sum of ((x/2)^k / k!)^2, which
// converges for every x a Kaiser window uses. Not std::cyl_bessel_i: libstdc++ computes it
// through glibc's lgamma, which writes the global `signgam`, so decoders built on several
// threads at once (telmir-decode -j, the window's re-analysis worker) would race on it.
double bessel_i0(double x) {
    const double half = x / 2.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        const double factor = half / k;
        term *= factor * factor;
        sum += term;
    }
    return sum;
}

} // namespace

std::vector<double> kaiser_lowpass(std::size_t taps, double cutoff_hz, double rate_hz,
                                   double beta) {
    if (taps < 2) {
        throw std::invalid_argument("A low-pass FIR needs at least 2 taps, not " +
                                    std::to_string(taps));
    }
    if (!(cutoff_hz > 0.0 && cutoff_hz < rate_hz / 2.0)) {
        throw std::invalid_argument("Low-pass cutoff " + std::to_string(cutoff_hz) +
                                    " Hz must lie between 0 and half the rate");
    }
    const double centre = static_cast<double>(taps - 1) / 2.0;
    const double fc = cutoff_hz / rate_hz; // cycles per sample
    const double norm = bessel_i0(beta);
    std::vector<double> h(taps);
    for (std::size_t n = 0; n < taps; ++n) {
        const double t = static_cast<double>(n) - centre;
        const double sinc =
            t == 0.0 ? 2.0 * fc
                     : std::sin(2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        const double r = t / centre;
        h[n] = sinc * bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
    }
    const double sum = std::accumulate(h.begin(), h.end(), 0.0);
    for (double &v : h) {
        v /= sum;
    }
    return h;
}

PreciseFrontEnd::PreciseFrontEnd(double carrier_hz) : _carrier_hz(carrier_hz) {
    const std::vector<double> h2 =
        kaiser_lowpass(SECOND_TAPS, SECOND_CUTOFF_HZ,
                       static_cast<double>(INPUT_RATE) / FIRST_DECIMATION, SECOND_BETA);
    _c2.resize(SECOND_TAPS);
    for (std::size_t i = 0; i < SECOND_TAPS; ++i) {
        _c2[i] = static_cast<float>(h2[SECOND_TAPS - 1 - i]);
    }
    _design();
}

void PreciseFrontEnd::set_carrier(double carrier_hz) {
    _carrier_hz = carrier_hz;
    _design();
}

bool PreciseFrontEnd::blanking() const noexcept {
    return _blanking;
}

// The first stage's band-pass is the low-pass shifted to the carrier, c[k] = h[k] e^{jwk};
// its output at input index n equals the mixed-and-filtered sample times e^{jwn}, which the
// table at 3 kHz takes off again. With a whole-hertz carrier the table repeats within 3000.
void PreciseFrontEnd::_design() {
    _blanking = 2.0 * _carrier_hz >= MIRROR_CLEAR_HZ;
    const std::vector<double> h1 =
        kaiser_lowpass(FIRST_TAPS, FIRST_CUTOFF_HZ, INPUT_RATE, FIRST_BETA);
    const auto carrier = static_cast<std::int64_t>(std::llround(_carrier_hz));
    const double w = 2.0 * std::numbers::pi * static_cast<double>(carrier) / INPUT_RATE;
    _c1_re.resize(FIRST_TAPS);
    _c1_im.resize(FIRST_TAPS);
    for (std::size_t k = 0; k < FIRST_TAPS; ++k) {
        const double angle = w * static_cast<double>(k);
        _c1_re[FIRST_TAPS - 1 - k] = static_cast<float>(h1[k] * std::cos(angle));
        _c1_im[FIRST_TAPS - 1 - k] = static_cast<float>(h1[k] * std::sin(angle));
    }
    const std::int64_t step = (carrier * FIRST_DECIMATION) % INPUT_RATE;
    const std::int64_t period =
        INPUT_RATE / std::gcd(step == 0 ? INPUT_RATE : step, static_cast<std::int64_t>(INPUT_RATE));
    _mix.resize(static_cast<std::size_t>(period));
    for (std::int64_t m = 0; m < period; ++m) {
        const std::int64_t n = m * FIRST_DECIMATION + FIRST_DECIMATION - 1;
        const std::int64_t cycles = (carrier * n) % INPUT_RATE;
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(cycles) / INPUT_RATE;
        _mix[static_cast<std::size_t>(m)] = {static_cast<float>(std::cos(angle)),
                                             static_cast<float>(std::sin(angle))};
    }
    reset();
}

void PreciseFrontEnd::reset() {
    _input.assign(FIRST_TAPS - 1, 0.0F);
    _phase1 = 0;
    _mix_pos = 0;
    _ring2_re.assign(2 * SECOND_TAPS, 0.0F);
    _ring2_im.assign(2 * SECOND_TAPS, 0.0F);
    _pos2 = 0;
    _phase2 = 0;
    _power = 0.0;
    _run_base = 0.0;
    _in_run = false;
    _warm = 0;
    _oldest = 0;
    _held = 0;
    _guard_after = 0;
    _watching = 0;
    _watched = 0;
    _watch_power = 0.0;
    _produced = 0;
    _blanked = 0;
}

void PreciseFrontEnd::process(std::span<const float> block, double gain,
                              std::vector<std::complex<float>> &out) {
    // The input is kept as one run: the last taps - 1 samples, then the block, so that every
    // first-stage output is a plain dot product over contiguous samples.
    constexpr std::size_t KEEP = FIRST_TAPS - 1;
    // The buffer only grows: sizing it down and up again would clear a block's worth of
    // samples on every call that are overwritten at once.
    const std::size_t used = KEEP + block.size();
    if (_input.size() < used) {
        _input.resize(used);
    }
    const auto limit = static_cast<float>(INPUT_LIMIT);
    const auto g = static_cast<float>(gain);
    float *in = _input.data() + KEEP;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const float x = block[i] * g;
        // NaN passes the clamp unchanged and becomes silence; written without branches, the
        // loop runs on several samples at once.
        const float clamped = std::min(std::max(x, -limit), limit);
        in[i] = x == x ? clamped : 0.0F;
    }
    for (std::size_t i = FIRST_DECIMATION - 1 - static_cast<std::size_t>(_phase1); i < block.size();
         i += FIRST_DECIMATION) {
        if (_first_stage_output(_input.data() + i) && ++_phase2 == SECOND_DECIMATION) {
            _phase2 = 0;
            _second_stage_output(out);
        }
    }
    _phase1 =
        static_cast<int>((static_cast<std::size_t>(_phase1) + block.size()) % FIRST_DECIMATION);
    const auto end = _input.begin() + static_cast<std::ptrdiff_t>(used);
    std::copy(end - KEEP, end, _input.begin());
}

bool PreciseFrontEnd::_first_stage_output(const float *window) {
    const float re = dot(_c1_re.data(), window, FIRST_TAPS);
    const float im = dot(_c1_im.data(), window, FIRST_TAPS);
    const std::complex<float> mixed = std::complex<float>(re, im) * _mix[_mix_pos];
    _mix_pos = _mix_pos + 1 == _mix.size() ? 0 : _mix_pos + 1;
    std::complex<float> u;
    if (!_blank(mixed, u)) {
        return false;
    }
    _ring2_re[_pos2] = u.real();
    _ring2_re[_pos2 + SECOND_TAPS] = u.real();
    _ring2_im[_pos2] = u.imag();
    _ring2_im[_pos2 + SECOND_TAPS] = u.imag();
    _pos2 = _pos2 + 1 == SECOND_TAPS ? 0 : _pos2 + 1;
    return true;
}

void PreciseFrontEnd::_second_stage_output(std::vector<std::complex<float>> &out) {
    const float re = dot(_c2.data(), _ring2_re.data() + _pos2, SECOND_TAPS);
    const float im = dot(_c2.data(), _ring2_im.data() + _pos2, SECOND_TAPS);
    out.emplace_back(re, im);
    ++_produced;
}

// Samples wait DELAY steps so that a short burst, once it has ended, can be zeroed together
// with a guard on either side; a loud run that outlasts BURST_MAX is let through, and so is one
// that does not fall back (a carrier's start): whether it did is told by the WATCH samples after
// it. Returns whether a sample left the delay line into `passed`.
bool PreciseFrontEnd::_blank(std::complex<float> z, std::complex<float> &passed) {
    const double p = std::norm(std::complex<double>(z));
    const bool loud = _blanking && _warm >= WARM_UP && p > BLANK_RATIO * _power;
    if (loud && !_in_run) {
        _run_base = _power; // the level a burst falls back to
    }
    _in_run = loud;
    // The running power follows every sample, a loud one clipped, so it rises with a carrier.
    if (_warm < WARM_UP) {
        ++_warm;
        _power += (p - _power) / static_cast<double>(_warm);
    } else {
        _power += POWER_RATE * (std::min(p, BLANK_RATIO * _power) - _power);
    }
    _delay[_slot(_held)] = z;
    _loud[_slot(_held)] = loud ? LOUD : QUIET;
    const std::size_t n = ++_held;
    if (_watching > 0) {
        // The samples after a short loud run: a burst's end falls back to the level before it,
        // a carrier's start stays up.
        ++_watched;
        if (_watched > WATCH - FELL_BACK_SAMPLES) {
            _watch_power += p;
        }
        if (loud) {
            _decide(n, false); // loud again so soon: a burst ringing on, not a carrier
        } else if (_watched == WATCH) {
            const double mean = _watch_power / static_cast<double>(FELL_BACK_SAMPLES);
            _decide(n, !(mean <= BLANK_RATIO * _run_base));
        }
    }
    if (!loud && n >= 2 && _loud_at(n - 2) == LOUD) {
        std::size_t run = 0;
        while (run + 1 < n && _loud_at(n - 2 - run) == LOUD) {
            ++run;
        }
        const bool short_run = run <= BURST_MAX && run + 1 < n; // its start is still held
        for (std::size_t i = n - 1 - run; i + 1 < n; ++i) {
            _loud_at(i) = short_run ? PENDING : QUIET;
        }
        if (short_run) {
            _watching = run;
            _watched = 1;
            _watch_power = 0.0;
        }
    } else if (!loud && _guard_after > 0) {
        _loud_at(n - 1) = ZERO;
        --_guard_after;
    }
    if (n <= DELAY) {
        return false;
    }
    const std::complex<float> oldest = _delay[_oldest];
    const bool zero = _loud[_oldest] == ZERO;
    _oldest = _slot(1);
    --_held;
    _blanked += zero ? 1 : 0;
    passed = zero ? std::complex<float>(0.0F, 0.0F) : oldest;
    return true;
}

// The loud run watched since (`_watching` samples, ending `_watched` samples before the newest of
// the `n` held) is a burst unless `stays`: then zeroed with a guard either side.
void PreciseFrontEnd::_decide(std::size_t n, bool stays) {
    const std::size_t end = n - _watched; // one past the run's last sample
    const std::size_t start = end - _watching;
    for (std::size_t i = start; i < end; ++i) {
        _loud_at(i) = stays ? QUIET : ZERO;
    }
    if (!stays) {
        for (std::size_t i = start >= GUARD ? start - GUARD : 0; i < start; ++i) {
            _loud_at(i) = ZERO;
        }
        for (std::size_t i = end; i < std::min(n, end + GUARD); ++i) {
            if (_loud_at(i) != LOUD) {
                _loud_at(i) = ZERO;
            }
        }
        _guard_after = end + GUARD > n ? end + GUARD - n : 0;
    }
    _watching = 0;
    _watched = 0;
}

} // namespace telmir
