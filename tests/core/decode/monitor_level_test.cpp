// The monitor's level as a listener hears it, through the whole receive road.
#include "telmir/core/decode/receive_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "tools/synth/synth.hpp"

namespace telmir {
namespace {

constexpr double RATE_HZ = 48000.0;

double db(double x) {
    return 20.0 * std::log10(x);
}

double peak(std::span<const float> x) {
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

struct MonitorLevel {
    double keyed_dbfs; // 99th percentile of the monitor's magnitude while the key is down
    double peak_dbfs;
};

// The monitor of a keyed 14 WPM carrier at `snr_db` in 220 Hz over white noise of `noise_rms`
// (over the whole band), after the first 3 s.
MonitorLevel monitor_level(double snr_db, double noise_rms, bool agc) {
    synth::Scene scene;
    scene.text = "VVV VVV CQ CQ DE SAQ SAQ";
    scene.snr_db = snr_db;
    scene.noise_rms = noise_rms;
    scene.lead_s = 3.0;
    const synth::Recording rec = synth::render(scene);
    DecodeSettings settings;
    settings.monitor = true;
    settings.monitor_agc = agc;
    ReceivePipeline pipeline(settings);
    std::vector<float> monitor;
    for (std::size_t i = 0; i < rec.samples.size(); i += ReceivePipeline::CHUNK) {
        const std::size_t n = std::min(ReceivePipeline::CHUNK, rec.samples.size() - i);
        const DecodedChunk out = pipeline.process(std::span(rec.samples).subspan(i, n));
        monitor.insert(monitor.end(), out.monitor.begin(), out.monitor.end());
    }
    std::vector<float> keyed;
    for (const synth::Mark &mark : rec.marks) {
        // The monitor's filters lag the key by a few milliseconds.
        const auto from = static_cast<std::size_t>((mark.start_s + 0.02) * RATE_HZ);
        const auto to = static_cast<std::size_t>(mark.end_s * RATE_HZ);
        for (std::size_t k = from; k < to && k < monitor.size(); ++k)
            keyed.push_back(std::fabs(monitor[k]));
    }
    std::sort(keyed.begin(), keyed.end());
    const float p99 = keyed[keyed.size() * 99 / 100];
    return {db(p99), db(peak(monitor))};
}

// With the automatic gain a normal signal is heard at the output check's level, from a loud
// sound card input and from one 40 dB quieter alike, and no key-down edge comes near clipping;
// without it the monitor follows the input's level (printed for comparison).
TEST(MonitorAgc, MonitorOfKeyedSignalsAtEveryLevel) {
    std::printf(
        "SNR dB  noise rms  keyed dBFS (AGC off)  keyed dBFS (AGC on)  peak dBFS (AGC on)\n");
    for (const double noise_rms : {0.05, 0.0005}) {
        for (const double snr : {40.0, 6.0, 0.0}) {
            SCOPED_TRACE(testing::Message() << "SNR " << snr << " dB, noise " << noise_rms);
            const MonitorLevel off = monitor_level(snr, noise_rms, false);
            const MonitorLevel on = monitor_level(snr, noise_rms, true);
            std::printf("%6.0f  %9.4f  %20.1f  %19.1f  %18.1f\n", snr, noise_rms, off.keyed_dbfs,
                        on.keyed_dbfs, on.peak_dbfs);
            EXPECT_NEAR(on.keyed_dbfs, db(MonitorAgc::TARGET), 3.0);
            EXPECT_LE(on.peak_dbfs, -6.0) << "key-down edges overshoot";
        }
    }
}

} // namespace
} // namespace telmir
