/*
 * Two parts of a carrier tracking loop that share no state. One rotates baseband samples by a
 * running phasor and sums them in fours; the other compares the mean carrier in two adjacent
 * windows of finished steps. The correction is only returned: it takes effect once the caller
 * passes a new absolute offset to tune().
 */
#include "telmir/core/decode/precise/step_mixer.hpp"

#include "telmir/core/decode/precise/frontend.hpp"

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
    // Repeated multiplication lets rounding creep into the phasor's length, which would scale
    // later sums; dividing by it keeps the phase.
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
    // Set before the evidence is tested, so a failed attempt also waits another 125 steps.
    _followed_at = last;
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
    // Noise power of both quadratures; averaging n steps divides it by n, so with 20 marked steps
    // a mean needs a power of 0.9 sigma^2.
    const double noise = 2.0 * sigma * sigma;
    if (std::norm(early) < FOLLOW_MIN_SNR * noise / n1 ||
        std::norm(late) < FOLLOW_MIN_SNR * noise / n2) {
        return std::nullopt;
    }
    const double turn = std::arg(late * std::conj(early));
    // The windows lie one second apart, so a quarter turn reads as 0.25 Hz and returns 0.125.
    // Offsets beyond half a hertz wrap round.
    const double error_hz = turn / (2.0 * std::numbers::pi * FOLLOW_EVERY * STEP_S);
    return FOLLOW_GAIN * std::clamp(error_hz, -FOLLOW_MAX_HZ, FOLLOW_MAX_HZ);
}

} // namespace telmir
