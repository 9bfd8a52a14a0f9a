#include "telmir/core/decode/precise/step_mixer.hpp"

#include "telmir/core/decode/precise/frontend.hpp"
#include "telmir/core/decode/precise/slicer.hpp"

#include <algorithm>
#include <numbers>

namespace telmir {

namespace {

constexpr double BASEBAND_HZ = PreciseFrontEnd::OUTPUT_RATE;
constexpr double STEP_S = StepRing::STEP_S;
// The follower compares the carrier over two windows of this many steps, each needing this
// many marked ones, and moves half way to what it measures, at most this far (Hz) at a time.
constexpr std::int64_t FOLLOW_EVERY = 125;
constexpr double FOLLOW_MIN_MARKED = 20.0;
constexpr double FOLLOW_GAIN = 0.5;
constexpr double FOLLOW_MAX_HZ = 1.0;
// Both estimates must stand this far (in power) above their noise.
constexpr double FOLLOW_MIN_SNR = 9.0;
// A contact's senders key at pitches hertz apart, and a receiver's tone jumps when it is
// retuned: further than the phase can tell over a second. The turn between marked steps
// RoughSlicer::LAG apart tells it when their products agree (their sum at least this share of
// their sizes, which a clear carrier brings near one; over a second of a +3 dB signal it
// reaches 0.9 now and then) over enough of them, and it is taken whole beyond JUMP_MIN_HZ.
// (Nearer, it is not precise enough to overrule the fine follower: used to tell which whole
// hertz the fine follower's turn lies from, it cost a +6 dB signal at 25 WPM 1.1 % errors.)
constexpr double JUMP_AGREEMENT = 0.95;
constexpr double JUMP_MIN_HZ = 1.5;
constexpr double JUMP_MIN_PRODUCTS = 40.0;

} // namespace

void StepMixer::tune(double offset_hz) {
    _offset_hz = offset_hz;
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
    const auto y = std::complex<float>(_accumulated);
    _accumulated = 0.0;
    _accumulated_count = 0;
    return y;
}

std::optional<double> FrequencyFollower::correction(const StepRing &steps, std::int64_t last,
                                                    double sigma) {
    if (last - _followed_at < FOLLOW_EVERY || last - 2 * FOLLOW_EVERY < steps.first()) {
        return std::nullopt;
    }
    _followed_at = last;
    const std::optional<double> told = _told_offset(steps, last);
    if (told && std::abs(*told) > JUMP_MIN_HZ) {
        // The steps made so far were mixed at the old offset: only those made from now on
        // tell what is left.
        _jumped_at = steps.end();
        return told;
    }
    if (last - 2 * FOLLOW_EVERY < _jumped_at) {
        return std::nullopt;
    }
    auto carrier_over = [&steps](std::int64_t a, std::int64_t b, double &count) {
        const auto marked = steps.window(a, b, &Step::sum_marked);
        count = steps.window(a, b, &Step::count_marked);
        return count > 0.0 ? marked / count : std::complex<double>(0.0);
    };
    double n1 = 0.0;
    double n2 = 0.0;
    const auto early = carrier_over(last - 2 * FOLLOW_EVERY + 1, last - FOLLOW_EVERY, n1);
    const auto late = carrier_over(last - FOLLOW_EVERY + 1, last, n2);
    if (n1 < FOLLOW_MIN_MARKED || n2 < FOLLOW_MIN_MARKED || sigma <= 0.0) {
        return std::nullopt;
    }
    const double noise = 2.0 * sigma * sigma;
    if (std::norm(early) < FOLLOW_MIN_SNR * noise / n1 ||
        std::norm(late) < FOLLOW_MIN_SNR * noise / n2) {
        return std::nullopt;
    }
    const double turn = std::arg(late * std::conj(early));
    const double error_hz = turn / (2.0 * std::numbers::pi * FOLLOW_EVERY * STEP_S);
    return FOLLOW_GAIN * std::clamp(error_hz, -FOLLOW_MAX_HZ, FOLLOW_MAX_HZ);
}

// The offset from the turn between marked steps a lag apart over the last second (since the
// last jump), where their products agree: from the short lag unambiguously, then finer from the
// long one.
std::optional<double> FrequencyFollower::_told_offset(const StepRing &steps,
                                                      std::int64_t last) const {
    const std::int64_t a = std::max(last - FOLLOW_EVERY + 1, _jumped_at);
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
    const double span = 1.0 / (RoughSlicer::LONG_LAG * STEP_S);
    const std::complex<double> long_sum = steps.window(a, last, &Step::sum_long_lag);
    double hz = std::arg(long_sum) / (2.0 * std::numbers::pi) * span;
    hz += span * std::round((coarse - hz) / span);
    return hz;
}

} // namespace telmir
