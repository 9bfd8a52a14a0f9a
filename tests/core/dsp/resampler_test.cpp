// The rate converter's streaming, length and timeline. Its accuracy against an independent
// conversion (scipy) is shown through the recording reader (tests/core/io/recording_formats_test).
#include "telmir/core/base/constants.hpp"
#include "telmir/core/dsp/resampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace telmir {
namespace {

std::vector<float> convert(double rate_hz, const std::vector<float> &input, std::size_t block) {
    Resampler resampler(rate_hz);
    std::vector<float> out;
    for (std::size_t i = 0; i < input.size(); i += block) {
        const std::size_t n = std::min(block, input.size() - i);
        const auto part = resampler.process(std::span<const float>(input).subspan(i, n));
        out.insert(out.end(), part.begin(), part.end());
    }
    const auto rest = resampler.finish();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A click: a raised-cosine pulse 1 ms wide centred on `at_s`, band-limited well below 8 kHz.
std::vector<float> click(double rate_hz, double length_s, double at_s) {
    std::vector<float> x(static_cast<std::size_t>(std::llround(length_s * rate_hz)));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double u = (static_cast<double>(i) / rate_hz - at_s) / 0.001;
        if (std::abs(u) < 1.0) {
            x[i] = static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * u));
        }
    }
    return x;
}

// The pulse's centre of mass in seconds.
double centre_s(const std::vector<float> &x, double rate_hz) {
    double mass = 0.0;
    double moment = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto w = static_cast<double>(x[i]);
        mass += w;
        moment += w * static_cast<double>(i);
    }
    return moment / mass / rate_hz;
}

// A mark at t seconds in the input is at t seconds in the output, and a stream of n samples
// comes out n * 48000 / rate samples long, for rates above, below and near 48 kHz.
TEST(Resampler, KeepsTheTimelineAndTheLength) {
    for (const double rate : {8000.0, 11025.0, 37800.0, 44100.0, 96000.0, 192000.0, 384000.0}) {
        const std::vector<float> input = click(rate, 0.5, 0.2371);
        const std::vector<float> out = convert(rate, input, 2048);
        EXPECT_EQ(static_cast<double>(out.size()),
                  std::round(static_cast<double>(input.size()) * RATE / rate))
            << rate;
        EXPECT_NEAR(centre_s(out, RATE), centre_s(input, rate), 1e-7) << rate;
    }
}

TEST(Resampler, OutputDoesNotDependOnHowTheInputIsCut) {
    std::vector<float> input(30011);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>(std::sin(0.3 * static_cast<double>(i)) * 0.5);
    }
    const std::vector<float> whole = convert(96000.0, input, input.size());
    for (const std::size_t block : {1u, 13u, 2048u}) {
        EXPECT_EQ(convert(96000.0, input, block), whole) << block;
    }
}

// What would fold onto the receive band from above 24 kHz (a 30.8 kHz line at 192 kHz lands on
// 17.2 kHz) is removed: nothing of it is left above -120 dB.
TEST(Resampler, RemovesWhatWouldAliasOntoTheReceiveBand) {
    const double rate = 192000.0;
    std::vector<float> input(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 30800.0 * static_cast<double>(i) / rate));
    }
    const std::vector<float> out = convert(rate, input, 2048);
    double power = 0.0;
    for (std::size_t i = 4800; i < out.size() - 4800; ++i) {
        power += static_cast<double>(out[i]) * static_cast<double>(out[i]);
    }
    const double rms = std::sqrt(power / static_cast<double>(out.size() - 9600));
    EXPECT_LT(20.0 * std::log10(rms / (0.5 / std::sqrt(2.0))), -120.0);
}

TEST(Resampler, RefusesARateThatIsNoRate) {
    for (const double rate : {0.0, -48000.0, std::nan(""), HUGE_VAL}) {
        EXPECT_THROW(Resampler{rate}, std::invalid_argument) << rate;
    }
}

} // namespace
} // namespace telmir
