#include "telmir/core/dsp/fft.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

// A cosine of amplitude a centred on bin k has |X_k| = a*n/2; the round trip is exact to rounding.
TEST(RealFft, CosineLandsOnItsBinAndRoundTrips) {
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
            ASSERT_NEAR(back[i], x[i], 1e-12) << n;
        }
        // In the transform's own storage: the same bins, bit for bit, and the input kept.
        std::copy(x.begin(), x.end(), fft.input().begin());
        fft.forward();
        EXPECT_TRUE(std::equal(x.begin(), x.end(), fft.input().begin())) << n;
        ASSERT_EQ(fft.output().size(), spectrum.size());
        EXPECT_TRUE(std::equal(spectrum.begin(), spectrum.end(), fft.output().begin())) << n;
    }
}

// Transforms of one length share their plan but nothing else: each works on its own data, also
// when they run at once on several threads, and whichever direction was planned first.
TEST(RealFft, TransformsOfOneLengthKeepTheirOwnData) {
    constexpr std::size_t N = 1536;
    const auto cosine = [](std::size_t bin) {
        std::vector<double> x(N);
        for (std::size_t i = 0; i < N; ++i) {
            x[i] = std::cos(2.0 * std::numbers::pi * static_cast<double>(bin * i) /
                            static_cast<double>(N));
        }
        return x;
    };
    const auto round_trips = [&](std::size_t bin, bool inverse_first, int times) {
        telmir::RealFft fft(N);
        const std::vector<double> x = cosine(bin);
        std::vector<std::complex<double>> spectrum(fft.bins());
        std::vector<double> back(N);
        int failures = 0;
        if (inverse_first) {
            fft.inverse(spectrum, back); // all zeros
            failures += std::any_of(back.begin(), back.end(), [](double v) { return v != 0.0; });
        }
        for (int t = 0; t < times; ++t) {
            fft.forward(x, spectrum);
            failures += std::abs(std::abs(spectrum[bin]) - 0.5 * N) > 1e-9 ||
                        std::abs(spectrum[bin + 1]) > 1e-9;
            fft.inverse(spectrum, back);
            for (std::size_t i = 0; i < N; ++i) {
                failures += std::abs(back[i] - x[i]) > 1e-12;
            }
        }
        return failures;
    };
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < failures.size(); ++k) {
        threads.emplace_back([&, k] { failures[k] = round_trips(10 + 7 * k, k % 2 == 1, 100); });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    for (std::size_t k = 0; k < failures.size(); ++k) {
        EXPECT_EQ(failures[k], 0) << "thread " << k;
    }
}

TEST(RealFft, RejectsDegenerateLength) {
    EXPECT_THROW(telmir::RealFft(1), std::invalid_argument);
}

} // namespace
