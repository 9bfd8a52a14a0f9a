#include "telmir/core/decode/precise/frontend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double RATE = 48000.0;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

std::vector<std::vector<double>> read_rows(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;) {
            row.push_back(v);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(PreciseFrontEnd, KaiserLowpassMatchesScipy) {
    const auto rows = read_rows(std::string(TELMIR_FIXTURES) + "/precise/kaiser_lowpass.txt");
    ASSERT_EQ(rows.size(), 3U);
    for (const auto &row : rows) {
        const auto taps = static_cast<std::size_t>(row[0]);
        const std::vector<double> h = telmir::kaiser_lowpass(taps, row[1], row[2], row[3]);
        ASSERT_EQ(h.size(), row.size() - 4);
        for (std::size_t i = 0; i < taps; ++i) {
            EXPECT_NEAR(h[i], row[4 + i], 1e-12) << taps << " taps, coefficient " << i;
        }
    }
    EXPECT_THROW(telmir::kaiser_lowpass(64, 30000.0, 48000.0, 5.0), std::invalid_argument);
    EXPECT_THROW(telmir::kaiser_lowpass(1, 1000.0, 48000.0, 5.0), std::invalid_argument);
}

// Level of the baseband (dB relative to a carrier at the receive frequency) for a tone.
double baseband_level_db(double tone_hz) {
    telmir::PreciseFrontEnd front(17200.0);
    std::vector<float> tone(48000 * 2);
    for (std::size_t n = 0; n < tone.size(); ++n) {
        tone[n] =
            static_cast<float>(0.5 * std::cos(TWO_PI * tone_hz * static_cast<double>(n) / RATE));
    }
    std::vector<std::complex<float>> out;
    front.process(tone, 1.0, out);
    // The second half only: the filters have settled there.
    const std::size_t settled = out.size() / 2;
    double power = 0.0;
    for (std::size_t i = settled; i < out.size(); ++i) {
        power += std::norm(std::complex<double>(out[i]));
    }
    power /= static_cast<double>(out.size() - settled);
    return 10.0 * std::log10(power / (0.25 * 0.25));
}

TEST(PreciseFrontEnd, KeepsTheBandAndRejectsNeighbours) {
    struct Case {
        double offset_hz;
        double low_db;
        double high_db;
    };
    const std::vector<Case> cases = {
        {0.0, -0.2, 0.2},   {60.0, -0.3, 0.3},   {-100.0, -0.5, 0.3},  {-800.0, -200, -60},
        {900.0, -200, -60}, {3000.0, -200, -50}, {-2950.0, -200, -50},
    };
    for (const Case &c : cases) {
        const double level = baseband_level_db(17200.0 + c.offset_hz);
        EXPECT_GE(level, c.low_db) << c.offset_hz;
        EXPECT_LE(level, c.high_db) << c.offset_hz;
    }
}

// A steady weak tone in the band of `receive_hz` (noise would have its own peaks blanked) with,
// from `at_s` on, either a click of `click_samples` a hundred times as strong or a carrier
// `carrier_db` above it for the rest of the second.
std::vector<float> tone_with(double at_s, std::size_t click_samples, double carrier_db,
                             double receive_hz = 17200.0) {
    std::vector<float> x(48000);
    const auto at = static_cast<std::size_t>(at_s * RATE);
    const double carrier = carrier_db > 0.0 ? 0.01 * std::pow(10.0, carrier_db / 20.0) : 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / RATE;
        double v = 0.01 * std::cos(TWO_PI * (receive_hz + 50.0) * t);
        if (carrier > 0.0 && n >= at) {
            v += carrier * std::cos(TWO_PI * receive_hz * t);
        } else if (n >= at && n < at + click_samples) {
            v += n % 2 == 0 ? 1.0 : -1.0;
        }
        x[n] = static_cast<float>(v);
    }
    return x;
}

// A 0.2 ms click rings through the first filter for about a millisecond: a few samples at
// 3 kHz, zeroed with their guards; a carrier rising as far stays, and so does one rising by
// only 10 or 15 dB, which the running power followed up within a burst's length (its start was
// zeroed, at every mark of a receiver's strong audio). A receiver's audio tone of 700 Hz has
// its mirror 1400 Hz below it, within the first filter's band: the beat of the two is no burst
// either. Fed in odd blocks so the delay line wraps at every place.
TEST(PreciseFrontEnd, BlanksAClickNotACarrier) {
    struct Case {
        std::size_t click_samples;
        double carrier_db;
        double receive_hz;
        std::int64_t low, high;
    };
    for (const Case &c :
         {Case{10, 0.0, 17200.0, 5, 20}, Case{0, 30.0, 17200.0, 0, 0}, Case{0, 15.0, 17200.0, 0, 0},
          Case{0, 10.0, 17200.0, 0, 0}, Case{0, 20.0, 700.0, 0, 0}}) {
        SCOPED_TRACE(c.carrier_db);
        telmir::PreciseFrontEnd front(c.receive_hz);
        const std::vector<float> x = tone_with(0.6, c.click_samples, c.carrier_db, c.receive_hz);
        std::vector<std::complex<float>> out;
        for (std::size_t i = 0; i < x.size(); i += 777) {
            front.process(std::span(x).subspan(i, std::min<std::size_t>(777, x.size() - i)), 1.0,
                          out);
        }
        EXPECT_GE(front.blanked(), c.low) << c.receive_hz;
        EXPECT_LE(front.blanked(), c.high) << c.receive_hz;
    }
}

} // namespace
