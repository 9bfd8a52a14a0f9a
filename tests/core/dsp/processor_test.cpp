// The receive chain and the spectrum. Reference data (tests/fixtures/filters/chain.json and
// spectrum.json) come from a NumPy/SciPy rendering of the same chain, made by
// tests/fixtures/scripts/make_filter_fixtures.py.
#include "telmir/core/dsp/processor.hpp"
#include "tests/support/json_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace telmir {
namespace {

using nlohmann::json;

json load_fixture(const std::string &name) {
    return test::load_json_fixture("filters/" + name);
}

std::vector<float> sine(double hz, double amplitude, std::size_t length, double phase = 0.0) {
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / RATE;
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * t + phase));
    }
    return x;
}

// Two carriers near 17.2 kHz and deterministic noise: something for every filter to do.
std::vector<float> busy_signal(std::size_t length) {
    std::vector<float> x = sine(17230.0, 0.2, length);
    const std::vector<float> other = sine(17120.0, 0.1, length, 1.0);
    for (std::size_t i = 0; i < length; ++i) {
        x[i] += other[i] + static_cast<float>((i * 7919) % 257) / 2560.0f - 0.05f;
    }
    return x;
}

// Feeds `x` in blocks whose sizes cycle through `cuts`.
ProcessResult process_in_blocks(SAQProcessor &p, const std::vector<float> &x, double gain,
                                const std::vector<std::size_t> &cuts) {
    ProcessResult all;
    std::size_t at = 0;
    for (std::size_t c = 0; at < x.size(); ++c) {
        const std::size_t n = std::min(cuts[c % cuts.size()], x.size() - at);
        const ProcessResult r = p.process(std::span(x).subspan(at, n), gain);
        all.envelope.insert(all.envelope.end(), r.envelope.begin(), r.envelope.end());
        all.monitor.insert(all.monitor.end(), r.monitor.begin(), r.monitor.end());
        at += n;
    }
    return all;
}

void expect_same_output(const ProcessResult &a, const ProcessResult &b) {
    EXPECT_EQ(a.envelope, b.envelope);
    EXPECT_EQ(a.monitor, b.monitor);
}

// --- The whole chain against the NumPy reference ------------------------------------------

// The fixture's input: two carriers near 17.2 kHz and spikes beyond the input limit.
std::vector<float> chain_input(std::int64_t start, std::size_t length) {
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::int64_t n = start + static_cast<std::int64_t>(i);
        const double v = static_cast<double>(n);
        double s = 0.3 * std::sin(2.0 * std::numbers::pi * 17230.0 * v / RATE) +
                   0.2 * std::sin(2.0 * std::numbers::pi * 17100.0 * v / RATE + 1.0);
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

TEST(SAQProcessorChain, MatchesNumpyReferenceThroughRetunesAndToneChange) {
    const json fixture = load_fixture("chain.json");
    SAQProcessor p;

    // Silence first, so that the mixer later runs at a large absolute sample time; from rest
    // it must come out as exact zeros.
    const auto offset = fixture["offset"].get<std::int64_t>();
    const std::vector<float> zeros(4096, 0.0f);
    std::vector<double> envelope(zeros.size());
    std::vector<float> monitor(zeros.size());
    for (std::int64_t done = 0; done < offset;) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(zeros.size()), offset - done));
        p.process(std::span(zeros).first(n), 1.0, std::span(envelope).first(n),
                  std::span(monitor).first(n));
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(envelope[i], 0.0);
            ASSERT_EQ(monitor[i], 0.0f);
        }
        done += static_cast<std::int64_t>(n);
    }
    ASSERT_EQ(p.sample_index(), offset);

    // The same changes as the reference script makes before each segment.
    const std::vector<std::function<void()>> changes = {
        [] {},
        [&p] {
            p.set_tone(650.0);
            p.set_carrier(17301.5); // to 17302
        },
        [&p] { p.set_bandwidth(300.0); },
        [&p] { p.set_tone(820.0); },
    };
    const auto step = fixture["step"].get<std::size_t>();
    const auto &segments = fixture["segments"];
    ASSERT_EQ(segments.size(), changes.size());
    for (std::size_t s = 0; s < segments.size(); ++s) {
        SCOPED_TRACE("segment " + std::to_string(s));
        const json &segment = segments[s];
        changes[s]();
        const std::vector<float> x =
            chain_input(segment["start"].get<std::int64_t>(), segment["length"].get<std::size_t>());
        const ProcessResult r =
            process_in_blocks(p, x, segment["gain"].get<double>(), {2048, 1, 300, 999});
        const auto expected_envelope = segment["envelope"].get<std::vector<double>>();
        const auto expected_monitor = segment["monitor"].get<std::vector<double>>();
        ASSERT_EQ(expected_envelope.size(), (x.size() + step - 1) / step);
        for (std::size_t j = 0; j < expected_envelope.size(); ++j) {
            ASSERT_NEAR(r.envelope[j * step], expected_envelope[j], 1e-12) << "sample " << j * step;
            // One unit in the last place of a float of this size.
            ASSERT_NEAR(r.monitor[j * step], expected_monitor[j], 1.2e-7) << "sample " << j * step;
        }
    }
}

// --- Tuning, width and tone ---------------------------------------------------------------

TEST(SAQProcessorTuning, RoundsToWholeHertzHalvesToEvenAndClamps) {
    const struct {
        double requested;
        double tuned;
    } cases[] = {
        {17200.5, 17200.0}, {17201.5, 17202.0}, {17350.49, 17350.0}, {17350.51, 17351.0},
        {20000.0, 17900.0}, {100.0, 16500.0},   {17899.5, 17900.0},  {17900.5, 17900.0},
        {16499.5, 16500.0}, {-1e300, 16500.0},  {1e300, 17900.0},
    };
    for (const auto &c : cases) {
        SAQProcessor p;
        p.set_carrier(c.requested);
        EXPECT_EQ(p.carrier(), c.tuned) << "set_carrier(" << c.requested << ")";
        EXPECT_EQ(normalize_frequency(c.requested), c.tuned);
    }
}

TEST(SAQProcessorTuning, NonFiniteFrequencyThrowsAndChangesNothing) {
    const std::vector<float> x = busy_signal(6000);
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        SAQProcessor untouched(RATE, 17300.0);
        SAQProcessor p(RATE, 17300.0);
        const auto first = std::span(x).first(3000);
        const auto second = std::span(x).subspan(3000);
        untouched.process(first);
        p.process(first);
        EXPECT_THAT([&] { p.set_carrier(bad); }, testing::ThrowsMessage<std::invalid_argument>(
                                                     testing::StrEq("Frequency must be finite")));
        EXPECT_EQ(p.carrier(), 17300.0);
        expect_same_output(p.process(second), untouched.process(second));
    }
}

// Retuning to the frequency already set keeps every filter's state: the stream continues as
// if nothing happened. A real retune restarts every filter from rest (sample_index runs on),
// so it matches a processor that has only seen silence for as long.
TEST(SAQProcessorTuning, OnlyAnEffectiveChangeRestartsTheFilters) {
    const std::vector<float> x = busy_signal(8000);
    const auto first = std::span(x).first(5000);
    const auto second = std::span(x).subspan(5000);

    SAQProcessor untouched;
    untouched.process(first);
    const ProcessResult continued = untouched.process(second);

    SAQProcessor same;
    same.process(first);
    same.set_carrier(17200.4); // rounds to the current 17200
    same.set_bandwidth(220.0); // the current half width 110
    expect_same_output(same.process(second), continued);

    const std::vector<float> silence(first.size(), 0.0f);
    SAQProcessor from_rest;
    from_rest.process(silence);
    const ProcessResult restarted = from_rest.process(second);
    for (const auto &change :
         std::vector<std::function<void(SAQProcessor &)>>{[](SAQProcessor &p) {
                                                              p.set_carrier(17201.0);
                                                              p.set_carrier(17200.0);
                                                          },
                                                          [](SAQProcessor &p) {
                                                              p.set_bandwidth(300.0);
                                                              p.set_bandwidth(220.0);
                                                          }}) {
        SAQProcessor p;
        p.process(first);
        change(p);
        EXPECT_EQ(p.sample_index(), static_cast<std::int64_t>(first.size()));
        expect_same_output(p.process(second), restarted);
    }
}

TEST(SAQProcessorTuning, WidthIsTotalClampedAndHalved) {
    const struct {
        double width;
        double half;
    } cases[] = {{220.0, 110.0}, {20.0, 25.0}, {5000.0, 500.0}, {300.0, 150.0},
                 {75.5, 37.75},  {50.0, 25.0}, {1000.0, 500.0}, {-1.0, 25.0}};
    for (const auto &c : cases) {
        SAQProcessor p;
        p.set_bandwidth(c.width);
        EXPECT_EQ(p.bandwidth(), c.half) << "set_bandwidth(" << c.width << ")";
        EXPECT_EQ(p.carrier(), CARRIER);
    }
    // The band-pass follows: its -3 dB points sit on carrier -+ half width.
    SAQProcessor p;
    p.set_bandwidth(600.0);
    for (const double edge : {16900.0, 17500.0}) {
        EXPECT_NEAR(std::abs(frequency_response(p.bp(), edge, RATE)), std::sqrt(0.5), 1e-12);
    }
}

TEST(SAQProcessorTuning, NonFiniteWidthOrToneThrowsAndChangesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SAQProcessor p;
    p.set_tone(650.0);
    for (const double bad : {nan, inf, -inf}) {
        EXPECT_THAT([&] { p.set_bandwidth(bad); }, testing::ThrowsMessage<std::invalid_argument>(
                                                       testing::StrEq("Bandwidth must be finite")));
        EXPECT_THAT([&] { p.set_tone(bad); }, testing::ThrowsMessage<std::invalid_argument>(
                                                  testing::StrEq("Tone must be finite")));
    }
    EXPECT_EQ(p.bandwidth(), 110.0);
    EXPECT_EQ(p.tone(), 650.0);
}

// --- Processing -----------------------------------------------------------------------------

TEST(SAQProcessor, OutputDoesNotDependOnHowTheStreamIsCut) {
    const std::vector<float> x = busy_signal(20000);
    SAQProcessor whole;
    const ProcessResult expected = whole.process(x, 1.3);
    const std::vector<std::vector<std::size_t>> cuttings = {
        {1}, {0, 7, 255, 256, 257, 1}, {2048}, {4095, 3, 9000}};
    for (const auto &cuts : cuttings) {
        SAQProcessor p;
        expect_same_output(process_in_blocks(p, x, 1.3, cuts), expected);
        EXPECT_EQ(p.sample_index(), whole.sample_index());
    }
}

// An output left out is not computed, and the other one is the same to the bit as when both
// are asked for (and so as close to the NumPy reference), through a retune and a tone change,
// however the stream is cut.
TEST(SAQProcessor, AnOutputLeftOutLeavesTheOtherAsItWas) {
    const std::vector<float> x = busy_signal(30000);
    const std::size_t cuts[] = {2048, 1, 300, 999, 4096};
    SAQProcessor both;
    SAQProcessor envelope_only;
    SAQProcessor monitor_only;
    std::size_t at = 0;
    for (std::size_t c = 0; at < x.size(); ++c) {
        if (c == 6) {
            for (SAQProcessor *p : {&both, &envelope_only, &monitor_only}) {
                p->set_carrier(17230.0);
                p->set_tone(820.0);
            }
        }
        const std::size_t n = std::min(cuts[c % std::size(cuts)], x.size() - at);
        const auto block = std::span(x).subspan(at, n);
        at += n;
        std::vector<double> envelope(n);
        std::vector<float> monitor(n);
        both.process(block, 1.3, envelope, monitor);
        std::vector<double> envelope_alone(n, -1.0);
        envelope_only.process(block, 1.3, envelope_alone, {});
        std::vector<float> monitor_alone(n, -1.0f);
        monitor_only.process(block, 1.3, {}, monitor_alone);
        ASSERT_EQ(envelope_alone, envelope) << "block " << c;
        ASSERT_EQ(monitor_alone, monitor) << "block " << c;
    }
    EXPECT_EQ(envelope_only.sample_index(), both.sample_index());
    EXPECT_EQ(monitor_only.sample_index(), both.sample_index());
}

// The sections run side by side over a stretch of samples; what comes out is what running
// each filter over the whole stream one after the other gives, to the bit, whatever the
// stream's cutting (blocks shorter than the sections' pipeline too) and whether the mixer
// tabulates its cosine (whole hertz) or computes it.
TEST(SAQProcessor, GivesWhatItsFiltersGiveOneAfterTheOther) {
    const std::vector<float> x = busy_signal(12000);
    const double gain = 1.3;
    for (const double tone : {700.0, 700.25}) {
        SAQProcessor p;
        p.set_tone(tone);
        const auto cascade = [](std::span<const Biquad> sections) {
            return SosCascade(std::vector<Biquad>(sections.begin(), sections.end()));
        };
        SosCascade bp = cascade(p.bp());
        SosCascade lp = cascade(p.lp());
        SosCascade env = cascade(p.env_lp());
        std::vector<double> filtered(x.begin(), x.end());
        for (double &v : filtered) {
            v *= gain;
        }
        bp.process(filtered, filtered);
        std::vector<double> mixed(x.size());
        std::vector<double> squared(x.size());
        std::vector<double> oscillator(x.size());
        local_oscillator(2.0 * std::numbers::pi * (CARRIER - tone), RATE, 0, oscillator);
        const auto table = PeriodicOscillator::make(CARRIER - tone, RATE);
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double cosine =
                table ? table->values(static_cast<std::int64_t>(k), 1)[0] : oscillator[k];
            mixed[k] = filtered[k] * 2.0 * cosine;
            squared[k] = filtered[k] * filtered[k];
        }
        lp.process(mixed, mixed);
        env.process(squared, squared);

        const ProcessResult r =
            process_in_blocks(p, x, gain, {1, 2, 3, 4, 5, 6, 7, 1024, 1023, 1025, 2048, 9});
        for (std::size_t k = 0; k < x.size(); ++k) {
            ASSERT_EQ(r.envelope[k], std::sqrt(std::max(squared[k], 0.0)) * std::numbers::sqrt2)
                << "sample " << k << " tone " << tone;
            ASSERT_EQ(r.monitor[k], static_cast<float>(mixed[k]))
                << "sample " << k << " tone " << tone;
        }
    }
}

// Amplitude and phase of a sine at `hz` fitted over a whole number of its periods, and what
// is left over after removing it.
struct ToneFit {
    double amplitude;
    double residual_rms;
};

template <typename T> ToneFit fit_tone(std::span<const T> y, double hz) {
    double in_phase = 0.0;
    double quadrature = 0.0;
    const double n = static_cast<double>(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double arg = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / RATE;
        in_phase += static_cast<double>(y[i]) * std::cos(arg);
        quadrature += static_cast<double>(y[i]) * std::sin(arg);
    }
    in_phase *= 2.0 / n;
    quadrature *= 2.0 / n;
    double residual = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double arg = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / RATE;
        const double e =
            static_cast<double>(y[i]) - in_phase * std::cos(arg) - quadrature * std::sin(arg);
        residual += e * e;
    }
    return {std::hypot(in_phase, quadrature), std::sqrt(residual / n)};
}

// A steady carrier of amplitude A (after the gain) comes out as a tone at `tone` + (input -
// carrier) Hz, of amplitude A as far as the 1500 Hz monitor low-pass lets it through (all but
// 0.05 % at 700 Hz, 1.9 % at 1000 Hz), and as an envelope of A. Half a second is analysed
// after half a second of settling; it holds a whole number of periods of every tone below.
TEST(SAQProcessor, SteadyCarrierGivesToneAndEnvelopeOfItsAmplitude) {
    const struct {
        double carrier;
        double input_hz;
        double amplitude;
        double gain;
        double tone;
        double heard_hz;
    } cases[] = {
        {17200.0, 17200.0, 0.1, 1.0, 700.0, 700.0},  {17380.0, 17380.0, 0.1, 1.0, 700.0, 700.0},
        {17200.0, 17230.0, 0.1, 1.0, 700.0, 730.0}, // above the carrier sounds higher
        {17200.0, 17200.0, 0.05, 2.0, 600.0, 600.0}, {16500.0, 16500.0, 0.5, 1.0, 1000.0, 1000.0},
    };
    constexpr std::size_t SETTLE = RATE / 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input_hz << " Hz tuned to " << c.carrier);
        SAQProcessor p;
        p.set_carrier(c.carrier);
        p.set_tone(c.tone);
        const ProcessResult r = p.process(sine(c.input_hz, c.amplitude, RATE), c.gain);
        const double level = c.amplitude * c.gain;

        const double heard = level * std::abs(frequency_response(p.lp(), c.heard_hz, RATE));
        const ToneFit fit = fit_tone(std::span(r.monitor).subspan(SETTLE), c.heard_hz);
        EXPECT_NEAR(fit.amplitude, heard, 1e-4 * level);
        EXPECT_LT(fit.residual_rms, 1e-4 * level);

        for (std::size_t i = SETTLE; i < r.envelope.size(); ++i) {
            ASSERT_NEAR(r.envelope[i], level, 1e-4 * level) << "sample " << i;
        }
    }
}

TEST(SAQProcessor, SilenceAndEmptyBlocks) {
    SAQProcessor p;
    const ProcessResult silent = p.process(std::vector<float>(5000, 0.0f));
    EXPECT_EQ(silent.envelope, std::vector<double>(5000, 0.0));
    EXPECT_EQ(silent.monitor, std::vector<float>(5000, 0.0f));

    const ProcessResult empty = p.process(std::span<const float>());
    EXPECT_TRUE(empty.envelope.empty());
    EXPECT_TRUE(empty.monitor.empty());
    EXPECT_EQ(p.sample_index(), 5000);

    std::vector<double> envelope(3);
    std::vector<float> monitor(4);
    EXPECT_THROW(p.process(std::vector<float>(4, 0.0f), 1.0, envelope, monitor),
                 std::invalid_argument);
    EXPECT_EQ(p.sample_index(), 5000);
}

// NaN samples (or a NaN gain) are taken as silence instead of poisoning the filter states.
TEST(SAQProcessor, NotANumberInputIsSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x = busy_signal(4000);
    std::vector<float> with_gaps = x;
    for (const std::size_t i : {0u, 17u, 1000u, 3999u}) {
        x[i] = 0.0f;
        with_gaps[i] = nan;
    }
    SAQProcessor clean;
    SAQProcessor gaps;
    expect_same_output(gaps.process(with_gaps), clean.process(x));

    SAQProcessor no_gain;
    const ProcessResult r = no_gain.process(x, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(r.envelope, std::vector<double>(x.size(), 0.0));
    EXPECT_EQ(r.monitor, std::vector<float>(x.size(), 0.0f));
}

// --- Spectrum ---------------------------------------------------------------------------------

TEST(Spectrum, NeedsAtLeast256SamplesAndSpansZeroToHalfTheRate) {
    const Spectrum short_block = spectrum(std::vector<float>(255, 0.5f));
    EXPECT_TRUE(short_block.frequencies.empty());
    EXPECT_TRUE(short_block.levels.empty());

    const Spectrum s = spectrum(std::vector<float>(256, 0.0f));
    ASSERT_EQ(s.frequencies.size(), 129u);
    ASSERT_EQ(s.levels.size(), 129u);
    EXPECT_EQ(s.frequencies[0], 0.0);
    EXPECT_EQ(s.frequencies[1], 187.5);
    EXPECT_EQ(s.frequencies[128], 24000.0);
    // Silence reads the floor.
    EXPECT_THAT(s.levels, testing::Each(-200.0));
}

TEST(Spectrum, FullScaleSineOnABinReadsZeroDecibels) {
    constexpr std::size_t N = 8192;
    constexpr std::size_t BIN = 2867; // 16798.8 Hz
    const double hz = static_cast<double>(BIN) * RATE / N;
    const std::vector<float> x = sine(hz, 1.0, N);
    const Spectrum s = spectrum(x);
    ASSERT_EQ(s.levels.size(), N / 2 + 1);
    EXPECT_DOUBLE_EQ(s.frequencies[BIN], hz);
    EXPECT_NEAR(s.levels[BIN], 0.0, 1e-6);
    // Hann: the neighbours lie 6 dB down, the next ones on the floor of the leakage.
    EXPECT_NEAR(s.levels[BIN - 1], -6.02, 0.01);
    EXPECT_NEAR(s.levels[BIN + 1], -6.02, 0.01);
    EXPECT_LT(s.levels[BIN + 3], -60.0);
}

std::vector<double> spectrum_input(std::size_t length) {
    std::vector<double> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double n = static_cast<double>(i);
        const double noise = static_cast<double>((i * 7919) % 257) / 128.0 - 1.0;
        x[i] = 0.7 * std::sin(2.0 * std::numbers::pi * 3000.3 * n / RATE) + 0.01 * noise;
    }
    return x;
}

// Lengths alternate, twice round, so a cached plan or window of the wrong length would show.
TEST(Spectrum, LevelsMatchNumpyReference) {
    const json fixture = load_fixture("spectrum.json");
    for (int round = 0; round < 2; ++round) {
        for (const auto &ref : fixture["spectra"]) {
            const auto length = ref["length"].get<std::size_t>();
            SCOPED_TRACE(length);
            const std::vector<double> x = spectrum_input(length);
            const Spectrum s = spectrum(x);
            const auto frequencies = ref["frequencies"].get<std::vector<double>>();
            const auto levels = ref["levels"].get<std::vector<double>>();
            ASSERT_EQ(s.levels.size(), levels.size());
            for (std::size_t k = 0; k < levels.size(); ++k) {
                EXPECT_NEAR(s.frequencies[k], frequencies[k], 1e-9);
                EXPECT_NEAR(s.levels[k], levels[k], 1e-9) << "bin " << k;
            }
            // 32-bit input reads the same as its exact double-precision value.
            const std::vector<float> narrow(x.begin(), x.end());
            const std::vector<double> widened(narrow.begin(), narrow.end());
            EXPECT_EQ(spectrum(narrow).levels, spectrum(widened).levels);
        }
    }
}

// A band of the spectrum is the spectrum's bins in that band, to the bit, both edges included:
// what the reference above holds for the whole.
TEST(Spectrum, ABandIsTheSpectrumsBinsInIt) {
    const json fixture = load_fixture("spectrum.json");
    for (const auto &ref : fixture["spectra"]) {
        const auto length = ref["length"].get<std::size_t>();
        SCOPED_TRACE(length);
        const std::vector<double> x = spectrum_input(length);
        const std::vector<float> narrow(x.begin(), x.end());
        const Spectrum whole = spectrum(narrow, RATE);
        const double bin_hz = RATE / static_cast<double>(length);
        for (const auto &[low, high] :
             {std::pair{16500.0, 17900.0}, std::pair{3 * bin_hz, 7 * bin_hz},
              std::pair{0.0, 24000.0}, std::pair{30000.0, 40000.0}}) {
            const Spectrum band = band_spectrum(narrow, RATE, low, high);
            std::vector<double> levels;
            std::vector<double> frequencies;
            for (std::size_t k = 0; k < whole.levels.size(); ++k) {
                if (whole.frequencies[k] >= low - 1e-6 && whole.frequencies[k] <= high + 1e-6) {
                    levels.push_back(whole.levels[k]);
                    frequencies.push_back(whole.frequencies[k]);
                }
            }
            EXPECT_EQ(band.levels, levels) << low << ".." << high;
            EXPECT_EQ(band.frequencies, frequencies) << low << ".." << high;
        }
    }
}

} // namespace
} // namespace telmir
