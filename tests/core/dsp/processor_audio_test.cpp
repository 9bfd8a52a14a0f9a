// The receive chain on receiver audio: the tone band 200..3000 Hz, and the monitor shifting
// the band to the CW pitch. Reference data (tests/fixtures/filters/chain_audio.json) come from
// a NumPy/SciPy rendering of the same chain, made by
// tests/fixtures/scripts/make_filter_fixtures.py.
#include "telmir/core/dsp/fft.hpp"
#include "telmir/core/dsp/processor.hpp"
#include "tests/support/json_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace telmir {
namespace {

using nlohmann::json;

std::vector<float> sine(double hz, double amplitude, std::size_t length) {
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / RATE;
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * t));
    }
    return x;
}

SAQProcessor audio_processor(double carrier = 600.0, double tone = 700.0) {
    return SAQProcessor(RATE, carrier, tone, 110.0, InputKind::Audio);
}

// The fixture's input: two tones near 600 Hz, one at 150 Hz and spikes beyond the input limit.
std::vector<float> chain_input(std::int64_t start, std::size_t length) {
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::int64_t n = start + static_cast<std::int64_t>(i);
        const double v = static_cast<double>(n);
        double s = 0.3 * std::sin(2.0 * std::numbers::pi * 630.0 * v / RATE) +
                   0.2 * std::sin(2.0 * std::numbers::pi * 540.0 * v / RATE + 1.0) +
                   0.2 * std::sin(2.0 * std::numbers::pi * 150.0 * v / RATE + 2.0);
        if (n % 397 == 0) {
            s = 5.0;
        }
        if (n % 389 == 0) {
            s = -6.0;
        }
        x[i] = static_cast<float>(s);
    }
    return x;
}

// Runs from rest through `offset` samples of silence, then each segment in blocks of
// changing sizes after its change, against the reference.
TEST(SAQProcessorAudio, MatchesNumpyReferenceThroughRetunesAndToneChange) {
    const json fixture = test::load_json_fixture("filters/chain_audio.json");
    SAQProcessor p = audio_processor();
    const auto offset = fixture["offset"].get<std::int64_t>();
    const std::vector<float> zeros(4096, 0.0f);
    for (std::int64_t done = 0; done < offset;) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(zeros.size()), offset - done));
        const ProcessResult r = p.process(std::span(zeros).first(n));
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(r.envelope[i], 0.0);
            ASSERT_EQ(r.monitor[i], 0.0f);
        }
        done += static_cast<std::int64_t>(n);
    }
    const std::vector<std::function<void()>> changes = {
        [] {},
        [&p] {
            p.set_tone(450.0);
            p.set_carrier(1500.5); // to 1500
        },
        [&p] { p.set_bandwidth(500.0); },
        [&p] { p.set_carrier(120.0); }, // to the band's lower edge, 200
        [&p] { p.set_tone(820.0); },
    };
    const auto step = fixture["step"].get<std::size_t>();
    const auto &segments = fixture["segments"];
    ASSERT_EQ(segments.size(), changes.size());
    const std::size_t cuts[] = {2048, 1, 300, 999};
    for (std::size_t s = 0; s < segments.size(); ++s) {
        SCOPED_TRACE("segment " + std::to_string(s));
        const json &segment = segments[s];
        changes[s]();
        const std::vector<float> x =
            chain_input(segment["start"].get<std::int64_t>(), segment["length"].get<std::size_t>());
        const auto gain = segment["gain"].get<double>();
        std::vector<double> envelope;
        std::vector<float> monitor;
        for (std::size_t at = 0, c = 0; at < x.size(); ++c) {
            const std::size_t n = std::min(cuts[c % std::size(cuts)], x.size() - at);
            const ProcessResult r = p.process(std::span(x).subspan(at, n), gain);
            envelope.insert(envelope.end(), r.envelope.begin(), r.envelope.end());
            monitor.insert(monitor.end(), r.monitor.begin(), r.monitor.end());
            at += n;
        }
        const auto expected_envelope = segment["envelope"].get<std::vector<double>>();
        const auto expected_monitor = segment["monitor"].get<std::vector<double>>();
        ASSERT_EQ(expected_envelope.size(), (x.size() + step - 1) / step);
        for (std::size_t j = 0; j < expected_envelope.size(); ++j) {
            ASSERT_NEAR(envelope[j * step], expected_envelope[j], 1e-12) << "sample " << j * step;
            // A float of this size to a unit or two in its last place.
            ASSERT_NEAR(monitor[j * step], expected_monitor[j], 2.5e-7) << "sample " << j * step;
        }
    }
}

TEST(SAQProcessorAudio, TunesInTheToneBand) {
    const struct {
        double requested;
        double tuned;
    } cases[] = {
        {600.5, 600.0},   {601.5, 602.0},   {199.5, 200.0},   {120.0, 200.0},    {-1e300, 200.0},
        {2999.5, 3000.0}, {3000.5, 3000.0}, {3500.0, 3000.0}, {17200.0, 3000.0}, {1e300, 3000.0},
    };
    for (const auto &c : cases) {
        SAQProcessor p = audio_processor();
        p.set_carrier(c.requested);
        EXPECT_EQ(p.carrier(), c.tuned) << "set_carrier(" << c.requested << ")";
        EXPECT_EQ(normalize_frequency(c.requested, AUDIO_BAND), c.tuned);
        EXPECT_EQ(p.band(), AUDIO_BAND);
    }
    SAQProcessor p = audio_processor();
    EXPECT_THROW(p.set_carrier(std::nan("")), std::invalid_argument);
    EXPECT_EQ(p.carrier(), 600.0);
}

// Power in dB (full-scale sine 0 dB) of the monitor at each frequency, from a Hann-windowed
// spectrum of one second after half a second of settling: 1 Hz bins.
struct MonitorSpectrum {
    std::vector<double> level_db;
    double at(double hz) const { return level_db[static_cast<std::size_t>(std::lround(hz))]; }
    // Strongest level outside +-width_hz round `hz`.
    double strongest_except(double hz, double width_hz) const {
        double worst = -300.0;
        for (std::size_t k = 20; k + 20 < level_db.size(); ++k) {
            if (std::abs(static_cast<double>(k) - hz) > width_hz) {
                worst = std::max(worst, level_db[k]);
            }
        }
        return worst;
    }
};

MonitorSpectrum monitor_spectrum(SAQProcessor &p, const std::vector<float> &input) {
    const ProcessResult r = p.process(input);
    const std::size_t n = RATE;
    const auto tail = std::span(r.monitor).subspan(r.monitor.size() - n);
    std::vector<double> windowed(n);
    double window_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(n));
        windowed[i] = static_cast<double>(tail[i]) * w;
        window_sum += w;
    }
    RealFft fft(n);
    std::vector<std::complex<double>> bins(fft.bins());
    fft.forward(windowed, bins);
    MonitorSpectrum s;
    for (const auto &bin : bins) {
        s.level_db.push_back(20.0 *
                             std::log10(std::max(std::abs(bin) / (window_sum / 2.0), 1e-12)));
    }
    return s;
}

// A line d Hz from the receive frequency is heard d Hz from the CW pitch, at its own level,
// and nothing else is: neither the mirror at pitch - d, nor the product a single real mixer
// would make (carrier + line - pitch). Masks at several places; the mirror of the first mix
// lies twice the carrier away, so at the band's lowest carrier it is 400 Hz off and the
// arms' low-pass takes it down by less.
TEST(SAQProcessorAudio, MonitorShiftsTheBandToThePitch) {
    const struct {
        double carrier;
        double tone;
        double line_hz;
        double mask_db; // nothing but the heard line above this
    } cases[] = {
        {600.0, 700.0, 630.0, -90.0},   {600.0, 700.0, 560.0, -90.0},
        {200.0, 700.0, 230.0, -60.0},   {1500.0, 450.0, 1540.0, -90.0},
        {3000.0, 800.0, 2960.0, -90.0}, {700.0, 700.0, 700.0, -90.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.line_hz << " Hz tuned to " << c.carrier << " heard at " << c.tone);
        SAQProcessor p = audio_processor(c.carrier, c.tone);
        const MonitorSpectrum s = monitor_spectrum(p, sine(c.line_hz, 0.1, 3 * RATE / 2));
        const double heard_hz = c.tone + (c.line_hz - c.carrier);
        EXPECT_NEAR(s.at(heard_hz), -20.0, 0.1); // amplitude 0.1 kept
        const double mirror_hz = c.tone - (c.line_hz - c.carrier);
        const double real_mixer_hz = std::abs(c.line_hz + (c.carrier - c.tone));
        for (const double other : {mirror_hz, real_mixer_hz}) {
            if (std::abs(other - heard_hz) > 4.0) {
                EXPECT_LT(s.at(other), c.mask_db) << other << " Hz";
            }
        }
        EXPECT_LT(s.strongest_except(heard_hz, 4.0), c.mask_db);
    }
}

// The envelope is the band's, whatever the monitor does: a steady tone gives its amplitude,
// and leaving the monitor out changes no bit of it.
TEST(SAQProcessorAudio, EnvelopeIsTheBandsAndNeedsNoMonitor) {
    const std::vector<float> x = sine(612.0, 0.2, RATE);
    SAQProcessor both = audio_processor(610.0);
    SAQProcessor envelope_only = audio_processor(610.0);
    std::vector<double> envelope(x.size());
    std::vector<float> monitor(x.size());
    std::vector<double> envelope_alone(x.size());
    for (std::size_t at = 0; at < x.size(); at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, x.size() - at);
        both.process(std::span(x).subspan(at, n), 1.0, std::span(envelope).subspan(at, n),
                     std::span(monitor).subspan(at, n));
        envelope_only.process(std::span(x).subspan(at, n), 1.0,
                              std::span(envelope_alone).subspan(at, n), {});
    }
    EXPECT_EQ(envelope_alone, envelope);
    for (std::size_t i = RATE / 2; i < envelope.size(); ++i) {
        // The squared tone's 1224 Hz ripple, through the 32 Hz low-pass, is 0.07 % of it.
        ASSERT_NEAR(envelope[i], 0.2, 0.2 * 1e-3) << "sample " << i;
    }
}

TEST(SAQProcessorAudio, OutputDoesNotDependOnHowTheStreamIsCut) {
    const std::vector<float> x = chain_input(0, 20000);
    SAQProcessor whole = audio_processor();
    const ProcessResult expected = whole.process(x, 1.3);
    for (const std::vector<std::size_t> &cuts :
         std::vector<std::vector<std::size_t>>{{1}, {0, 7, 255, 256, 257, 1}, {4095, 3, 9000}}) {
        SAQProcessor p = audio_processor();
        ProcessResult all;
        for (std::size_t at = 0, c = 0; at < x.size(); ++c) {
            const std::size_t n = std::min(cuts[c % cuts.size()], x.size() - at);
            const ProcessResult r = p.process(std::span(x).subspan(at, n), 1.3);
            all.envelope.insert(all.envelope.end(), r.envelope.begin(), r.envelope.end());
            all.monitor.insert(all.monitor.end(), r.monitor.begin(), r.monitor.end());
            at += n;
        }
        EXPECT_EQ(all.envelope, expected.envelope);
        EXPECT_EQ(all.monitor, expected.monitor);
    }
}

// The sine the shift needs comes from the same oscillator a quarter period on.
TEST(LocalOscillator, QuarterPhaseIsTheSine) {
    const std::int64_t hour = std::int64_t{RATE} * 3600;
    std::vector<double> out(1027);
    for (const double hz : {200.0, 700.0, 3000.0}) {
        const double omega = 2.0 * std::numbers::pi * hz;
        for (const std::int64_t first : {std::int64_t{0}, std::int64_t{1'000'003}, 24 * hour}) {
            local_oscillator(omega, RATE, first, out, std::numbers::pi / 2.0);
            double worst = 0.0;
            for (std::size_t k = 0; k < out.size(); ++k) {
                const double t = static_cast<double>(first + static_cast<std::int64_t>(k)) / RATE;
                worst = std::max(worst, std::abs(out[k] - std::sin(omega * t)));
            }
            // The phase is subtracted from an argument of up to 4e8 rad, 6e-8 rad apart.
            EXPECT_LT(worst, 1e-7) << hz << " Hz from sample " << first;
        }
    }
}

} // namespace
} // namespace telmir
