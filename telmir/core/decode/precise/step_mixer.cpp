#include "telmir/core/decode/precise/step_mixer.hpp"

#include "telmir/core/decode/precise/frontend.hpp"
#include "telmir/core/decode/precise/slicer.hpp"

#include <algorithm>
#include <numbers>

namespace telmir {

namespace {

constexpr double BASEBAND_HZ = PreciseFrontEnd::OUTPUT_RATE;
// The follower compares the carrier over two windows of this many steps (a second), each needing
// this many marked ones, and moves half way (SLOW_GAIN) to the offset their turn tells, at most
// this far (Hz) at a time. Where a step's mark stands FAST_FROM_SNR above its noise (about -1 dB
// in 220 Hz), it measures twice as often over half a second (the turn then tells an offset within
// +-1 Hz) on the newest steps, moves two fifths of the way (FOLLOW_GAIN) and learns the drift's
// rate from the offsets it keeps finding (RATE_GAIN of each, per second of the window, up to
// MAX_RATE_HZ_PER_S either way): settled within a few seconds, damped, it follows a drifting
// tone without lagging. In weaker signals the rate only wandered with the noise of what it
// measured, and the shorter windows' noise cost their text (-6 dB: draws read 75 % where they had
// read 37 %).
constexpr std::int64_t FOLLOW_EVERY = 125;
constexpr std::int64_t FAST_EVERY = 62;
constexpr double FAST_FROM_SNR = 3.0;
constexpr double FOLLOW_MIN_MARKED = 16.0;
constexpr std::int64_t SLOW_BEHIND = 80;
constexpr double SLOW_GAIN = 0.5;
constexpr double FOLLOW_GAIN = 0.4;
constexpr double FOLLOW_MAX_HZ = 1.0;
constexpr double RATE_GAIN = 0.08;
constexpr double MAX_RATE_HZ_PER_S = 0.5;
// Both estimates must stand this far (in power) above their noise.
constexpr double FOLLOW_MIN_SNR = 9.0;
// A contact's senders key at pitches hertz apart, and a receiver's tone jumps when it is
// retuned: further than the phase can tell over a second. The turn between marked steps
// RoughSlicer::LAG apart tells it when their products agree (their sum at least this share of
// their sizes, which a clear carrier brings near one; over a second of a +3 dB signal it
// reaches 0.9 now and then) over enough of them, and it is taken whole beyond JUMP_MIN_HZ.
// (Nearer, it is not precise enough to overrule the fine follower: used to tell which whole
// hertz the fine follower's turn lies from, it cost a +6 dB signal at 25 WPM 1.1 % errors.)
constexpr std::int64_t JUMP_WINDOW = 125;
constexpr double JUMP_AGREEMENT = 0.95;
constexpr double JUMP_MIN_HZ = 1.5;
constexpr double JUMP_MIN_PRODUCTS = 40.0;
constexpr double LONG_SHARE = 0.3;
constexpr double LONG_AGREEMENT = 0.8;

} // namespace

void StepMixer::tune(double offset_hz, double rate_hz_per_s) {
    _offset_hz = offset_hz;
    _rate_hz_per_s = rate_hz_per_s;
    _mixer_step = std::polar(1.0, -2.0 * std::numbers::pi * _offset_hz / BASEBAND_HZ);
}

void StepMixer::restart() noexcept {
    _mixer = 1.0;
    _accumulated = 0.0;
    _accumulated_count = 0;
}

std::optional<std::complex<float>> StepMixer::push(std::complex<float> z) {
    _accumulated += std::complex<double>(z) * _mixer;
    _mixer *= _mixer_step;
    if (++_accumulated_count < STEP_SAMPLES) {
        return std::nullopt;
    }
    _mixer /= std::abs(_mixer);
    if (_rate_hz_per_s != 0.0) {
        tune(_offset_hz + _rate_hz_per_s * STEP_S, _rate_hz_per_s);
    }
    const auto y = std::complex<float>(_accumulated);
    _accumulated = 0.0;
    _accumulated_count = 0;
    return y;
}

std::optional<FrequencyFollower::Correction> FrequencyFollower::correction(const StepRing &steps,
                                                                           std::int64_t last,
                                                                           double sigma,
                                                                           double step_snr) {
    const bool fast = step_snr >= FAST_FROM_SNR;
    const std::int64_t every = fast ? FAST_EVERY : FOLLOW_EVERY;
    if (!fast) {
        last -= SLOW_BEHIND;
    }
    if (last - _followed_at < every || last - 2 * every < steps.first()) {
        return std::nullopt;
    }
    _followed_at = last;
    const std::optional<double> told = _told_offset(steps, last);
    if (told && std::abs(*told) > JUMP_MIN_HZ) {
        // The steps made so far were mixed at the old offset: only those made from now on
        // tell what is left. A new pitch (another sender) drifts on its own.
        _jumped_at = steps.end();
        _rate_hz_per_s = 0.0;
        return Correction{*told, 0.0, true};
    }
    if (last - 2 * every < _jumped_at) {
        return std::nullopt;
    }
    // The mean of a window's marked steps is the carrier's phasor at their centre in time,
    // which lies where the text put the marks, not at the window's.
    auto carrier_over = [&steps](std::int64_t a, std::int64_t b, double &count, double &at) {
        const auto marked = steps.window(a, b, &Step::sum_marked);
        count = steps.window(a, b, &Step::count_marked);
        at = count > 0.0 ? steps.window(a, b, &Step::sum_marked_at) / count : 0.0;
        return count > 0.0 ? marked / count : std::complex<double>(0.0);
    };
    double n1 = 0.0;
    double n2 = 0.0;
    double at1 = 0.0;
    double at2 = 0.0;
    const auto early = carrier_over(last - 2 * every + 1, last - every, n1, at1);
    const auto late = carrier_over(last - every + 1, last, n2, at2);
    if (n1 < FOLLOW_MIN_MARKED || n2 < FOLLOW_MIN_MARKED || sigma <= 0.0) {
        return std::nullopt;
    }
    const double noise = 2.0 * sigma * sigma;
    if (std::norm(early) < FOLLOW_MIN_SNR * noise / n1 ||
        std::norm(late) < FOLLOW_MIN_SNR * noise / n2) {
        return std::nullopt;
    }
    const double turn = std::arg(late * std::conj(early));
    const double apart_s = (at2 - at1) * STEP_S;
    const double window_s = static_cast<double>(every) * STEP_S;
    const double error_hz =
        std::clamp(turn / (2.0 * std::numbers::pi * apart_s), -FOLLOW_MAX_HZ, FOLLOW_MAX_HZ);
    if (!fast) {
        return Correction{SLOW_GAIN * error_hz, _rate_hz_per_s};
    }
    _rate_hz_per_s = std::clamp(_rate_hz_per_s + RATE_GAIN * error_hz / window_s,
                                -MAX_RATE_HZ_PER_S, MAX_RATE_HZ_PER_S);
    return Correction{FOLLOW_GAIN * error_hz, _rate_hz_per_s};
}

// The offset from the turn between marked steps a lag apart over the last second (since the
// last jump), where their products agree: from the short lag unambiguously, then finer from the
// long one.
std::optional<double> FrequencyFollower::_told_offset(const StepRing &steps,
                                                      std::int64_t last) const {
    const std::int64_t a = std::max(last - JUMP_WINDOW + 1, _jumped_at);
    if (a > last) {
        return std::nullopt;
    }
    const std::complex<double> sum = steps.window(a, last, &Step::sum_lag);
    const double size = steps.window(a, last, &Step::sum_lag_size);
    const double products = steps.window(a, last, &Step::count_marked);
    if (products < JUMP_MIN_PRODUCTS || !(std::abs(sum) >= JUMP_AGREEMENT * size)) {
        return std::nullopt;
    }
    const double coarse = std::arg(sum) / (2.0 * std::numbers::pi * RoughSlicer::LAG * STEP_S);
    // Marked steps that far apart can be few (a fast sender's dots, a word space in the
    // window): one product of an edge's weak step gave a +20 dB sender's pitch a jump of 3.7 Hz.
    // Then the coarse turn alone tells.
    const std::complex<double> long_sum = steps.window(a, last, &Step::sum_long_lag);
    const double long_size = steps.window(a, last, &Step::sum_long_lag_size);
    if (!(long_size >= LONG_SHARE * size) || !(std::abs(long_sum) >= LONG_AGREEMENT * long_size)) {
        return coarse;
    }
    const double span = 1.0 / (RoughSlicer::LONG_LAG * STEP_S);
    double hz = std::arg(long_sum) / (2.0 * std::numbers::pi) * span;
    hz += span * std::round((coarse - hz) / span);
    return hz;
}

} // namespace telmir
