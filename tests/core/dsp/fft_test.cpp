/*
 * Checks a real-input FFT by transforming a cosine of known amplitude, reading its bin and the
 * next one, then inverting the same spectrum back into samples.
 */
#include "telmir/core/dsp/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A cosine of amplitude a centred on bin k has |X_k| = a*n/2; the round trip is exact to rounding.
TEST(RealFft, CosineLandsOnItsBinAndRoundTrips) {
    // Two powers of two, an even length with a factor of three, and an odd one (1001 = 7 * 11 *
    // 13), which has no bin at half the sample rate.
    for (std::size_t n : {256u, 1536u, 8192u, 1001u}) {
        telmir::RealFft fft(n);
        std::vector<double> x(n);
        const std::size_t bin = 17;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(bin * i) /
                                  static_cast<double>(n));
        }
        std::vector<std::complex<double>> spectrum(fft.bins());
        fft.forward(x, spectrum);
        EXPECT_NEAR(std::abs(spectrum[bin]), 0.25 * static_cast<double>(n), 1e-9) << n;
        EXPECT_NEAR(std::abs(spectrum[bin + 1]), 0.0, 1e-9) << n;
        std::vector<double> back(n);
        fft.inverse(spectrum, back);
        for (std::size_t i = 0; i < n; ++i) {
            // Nothing is divided by n here, so the inverse has to apply that scaling itself.
            ASSERT_NEAR(back[i], x[i], 1e-12) << n;
        }
    }
}

TEST(RealFft, RejectsDegenerateLength) {
    EXPECT_THROW(telmir::RealFft(1), std::invalid_argument);
}

} // namespace
