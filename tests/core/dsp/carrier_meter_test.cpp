#include "telmir/core/dsp/carrier_meter.hpp"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "telmir/core/dsp/processor.hpp"
#include "tools/synth/synth.hpp"

namespace telmir {
namespace {

constexpr std::size_t FRAME = 8192; // the receive loop's spectrum length
constexpr std::size_t TICK = 2400;  // samples per 50 ms tick

std::vector<float> sine_in_noise(double frequency, double amplitude, double noise_rms,
                                 std::size_t n, std::mt19937_64 &rng) {
    std::normal_distribution<double> noise(0.0, noise_rms);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    const double start = phase(rng);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        x[i] = static_cast<float>(amplitude *
                                      std::cos(2.0 * std::numbers::pi * frequency * t + start) +
                                  (noise_rms > 0.0 ? noise(rng) : 0.0));
    }
    return x;
}

// Lines drawn anywhere between bins (5.86 Hz apart), clean and in noise: the refined frequency
// is the true one to within a small share of a bin.
TEST(CarrierMeter, StrongestLineFindsAFrequencyBetweenBins) {
    std::mt19937_64 rng(15);
    std::uniform_real_distribution<double> where(16600.0, 17800.0);
    std::uniform_real_distribution<double> snr(20.0, 30.0);
    for (int draw = 0; draw < 40; ++draw) {
        const double f0 = where(rng);
        const double noise_rms = draw % 4 == 0 ? 0.0 : 0.05;
        const double amplitude =
            noise_rms > 0.0 ? synth::amplitude_for_snr(snr(rng), noise_rms) : 0.01;
        const std::vector<float> x = sine_in_noise(f0, amplitude, noise_rms, FRAME, rng);
        const Spectrum s = spectrum(std::span<const float>(x));
        const std::optional<double> found =
            strongest_line(s.levels, s.frequencies, f0 - 30.0, f0 + 30.0);
        ASSERT_TRUE(found.has_value());
        EXPECT_NEAR(*found, f0, noise_rms > 0.0 ? 0.3 : 0.1) << "draw " << draw;
    }
}

TEST(CarrierMeter, NothingToReadGivesNoValue) {
    const std::vector<double> levels{-50.0, -40.0, -45.0};
    const std::vector<double> freqs{0.0, 5.0, 10.0};
    const std::vector<double> short_freqs{0.0, 5.0};
    EXPECT_FALSE(strongest_line(levels, short_freqs, 0.0, 10.0));
    EXPECT_FALSE(strongest_line(levels, freqs, 20.0, 30.0));
    EXPECT_FALSE(noise_power_per_bin(levels, freqs, 20.0, 30.0));
    EXPECT_FALSE(read_carrier({}, {}, 17200.0, 220.0, TUNE_MIN, TUNE_MAX));
}

// The meter as the window runs it: one reading per 50 ms tick over the last 8192 samples.
std::optional<CarrierReading> metered(const std::vector<float> &samples, double receive_hz) {
    CarrierMeter meter;
    for (std::size_t end = FRAME; end <= samples.size(); end += TICK) {
        const Spectrum s = spectrum(std::span<const float>(samples).subspan(end - FRAME, FRAME));
        if (auto reading = read_carrier(s.levels, s.frequencies, receive_hz, SNR_BAND_HZ, TUNE_MIN,
                                        TUNE_MAX)) {
            meter.add(*reading);
        }
    }
    return meter.reading();
}

// Against the generator's stated ratio (carrier power over white-noise power in 220 Hz), with
// the carrier a few hertz off the receive frequency as it usually is.
TEST(CarrierMeter, SnrAgreesWithTheGeneratorWithinOneDecibel) {
    std::mt19937_64 rng(1720);
    std::uniform_real_distribution<double> offset(-40.0, 40.0);
    for (const double snr_db : {20.0, 15.0, 10.0, 6.0, 3.0, 0.0}) {
        for (int draw = 0; draw < 4; ++draw) {
            synth::Scene scene;
            scene.steady_carrier = true;
            scene.text = "E";
            scene.carrier_hz = 17200.0 + offset(rng);
            scene.snr_db = snr_db;
            scene.noise_rms = 0.05;
            scene.min_duration_s = 2.0;
            scene.seed = rng();
            const synth::Recording rec = synth::render(scene);
            const std::optional<CarrierReading> reading = metered(rec.samples, 17200.0);
            ASSERT_TRUE(reading.has_value());
            EXPECT_NEAR(reading->snr_db(), snr_db, 1.0) << "seed " << scene.seed;
            if (snr_db >= 6.0) {
                EXPECT_NEAR(reading->frequency_hz, scene.carrier_hz, 0.5) << "seed " << scene.seed;
            }
        }
    }
}

// Noise alone is no carrier: nothing to read, or a figure far below zero from a rare peak.
TEST(CarrierMeter, NoiseAloneReadsNoCarrier) {
    std::mt19937_64 rng(3);
    const std::vector<float> x = sine_in_noise(17200.0, 0.0, 0.05, 96000, rng);
    const std::optional<CarrierReading> reading = metered(x, 17200.0);
    EXPECT_TRUE(!reading || reading->snr_db() < -5.0);
}

// A keyed carrier is read while keyed down, so its gaps do not drag the figure towards the
// noise (averaged over marks and gaps alike it would read about 3 dB lower at this keying);
// windows of 170 ms that straddle a key edge still take a little off.
TEST(CarrierMeter, KeyingGapsDoNotLowerTheReading) {
    synth::Scene scene;
    scene.text = "VVV DE SAQ";
    scene.carrier_hz = 17213.0;
    scene.snr_db = 12.0;
    scene.noise_rms = 0.05;
    scene.seed = 44;
    const synth::Recording rec = synth::render(scene);
    const std::optional<CarrierReading> reading = metered(rec.samples, 17200.0);
    ASSERT_TRUE(reading.has_value());
    EXPECT_GT(reading->snr_db(), 12.0 - 3.0);
    EXPECT_LT(reading->snr_db(), 12.0 + 1.0);
    EXPECT_NEAR(reading->frequency_hz, 17213.0, 1.0);
}

// A noise peak that stands out of one spectrum alone moves nothing: a line counts once it
// stands out twice in a row, and the figures are held between.
TEST(CarrierMeter, AStrayPeakMovesNothing) {
    CarrierMeter meter;
    CarrierReading line;
    line.frequency_hz = 17210.0;
    line.carrier_power = 1.0;
    line.noise_power = 0.01;
    line.peak_over_noise = 100.0;
    meter.add(line);
    EXPECT_FALSE(meter.reading()) << "one spectrum is no line yet";
    meter.add(line);
    ASSERT_TRUE(meter.reading());
    EXPECT_DOUBLE_EQ(meter.reading()->frequency_hz, 17210.0);

    CarrierReading gap = line;
    gap.peak_over_noise = 1.0;
    CarrierReading stray = line;
    stray.frequency_hz = 17290.0;
    stray.peak_over_noise = CarrierMeter::DETECTION * 1.5;
    for (int i = 0; i < 20; ++i) {
        meter.add(gap);
        meter.add(stray);
    }
    EXPECT_DOUBLE_EQ(meter.reading()->frequency_hz, 17210.0);
}

} // namespace
} // namespace telmir
