#include "telmir/core/decode/precise/precise_decoder.hpp"

#include "tests/core/decode/precise/key_pattern.hpp"
#include "tools/synth/score.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using telmir::PreciseDecoder;

constexpr double RATE = 48000.0;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// A keyed carrier of known text with machine timing, raised-cosine edges, white noise at a
// stated SNR (carrier power over noise power in 220 Hz) and optional clicks. Kept apart from
// the band synthesis (tools/synth) so that the two check each other.
struct Keyed {
    std::string text;
    double wpm = 14.0;
    double carrier_hz = 17200.0;
    double snr_db = 10.0;
    double edge_s = 0.005;
    double lead_s = 1.5;
    double tail_s = 2.5;
    double clicks_per_s = 0.0;
    bool steady = false; // an unkeyed carrier throughout instead of the text
    double min_duration_s = 0.0;
    std::uint64_t seed = 7;
};

// Key-down intervals in seconds.
std::vector<std::pair<double, double>> key(const Keyed &k) {
    return telmir::test::machine_marks(k.text, 1.2 / k.wpm, k.lead_s);
}

double envelope(const std::vector<std::pair<double, double>> &marks, double t, double edge) {
    double best = 0.0;
    for (const auto &[on, off] : marks) {
        if (t < on - edge || t > off + edge) {
            continue;
        }
        auto ramp = [edge](double x) {
            return x <= 0.0    ? 0.0
                   : x >= edge ? 1.0
                               : 0.5 - 0.5 * std::cos(std::numbers::pi * x / edge);
        };
        best = std::max(best, std::min(ramp(t - (on - edge / 2)), ramp(off + edge / 2 - t)));
    }
    return best;
}

std::vector<float> render(const Keyed &k) {
    auto marks = key(k);
    double duration = marks.empty() ? k.lead_s + k.tail_s : marks.back().second + k.tail_s;
    duration = std::max(duration, k.min_duration_s);
    if (k.steady) {
        marks = {{-1.0, duration + 1.0}};
    }
    constexpr double AMPLITUDE = 0.05;
    const double noise =
        AMPLITUDE * std::sqrt(RATE / 2.0 / (2.0 * 220.0 * std::pow(10.0, k.snr_db / 10.0)));
    std::mt19937_64 rng(k.seed);
    std::normal_distribution<double> normal(0.0, noise);
    std::vector<float> out(static_cast<std::size_t>(duration * RATE));
    std::size_t next = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(n) / RATE;
        while (next < marks.size() && marks[next].second + k.edge_s < t) {
            ++next;
        }
        double v = normal(rng);
        if (next < marks.size()) {
            const std::vector<std::pair<double, double>> one = {marks[next]};
            v += AMPLITUDE * envelope(one, t, k.edge_s) * std::cos(TWO_PI * k.carrier_hz * t + 0.3);
        }
        out[n] = static_cast<float>(v);
    }
    if (k.clicks_per_s > 0.0) {
        // Short decaying bursts thirty times the noise, at random times.
        std::exponential_distribution<double> gap(k.clicks_per_s);
        for (double t = gap(rng); t < duration; t += gap(rng)) {
            const auto start = static_cast<std::size_t>(t * RATE);
            for (std::size_t i = 0; i < 40 && start + i < out.size(); ++i) {
                out[start + i] += static_cast<float>(30.0 * normal(rng) *
                                                     std::exp(-static_cast<double>(i) / 10.0));
            }
        }
    }
    return out;
}

std::string decode(PreciseDecoder &decoder, const std::vector<float> &samples,
                   std::size_t block = 2048) {
    std::string text;
    for (std::size_t i = 0; i < samples.size(); i += block) {
        text += decoder.feed(
            std::span<const float>(samples).subspan(i, std::min(block, samples.size() - i)));
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string decode(const Keyed &k, std::size_t block = 2048) {
    PreciseDecoder decoder;
    return decode(decoder, render(k), block);
}

// -- end to end ------------------------------------------------------------------------------

TEST(PreciseDecoder, CleanSignalsDecodeExactly) {
    struct Case {
        const char *name;
        Keyed signal;
    };
    const std::vector<Case> cases = {
        {"14 WPM", {.text = "CQ CQ DE SAQ = TEST 73 = SK"}},
        {"8 WPM", {.text = "VVV DE SAQ", .wpm = 8.0}},
        {"25 WPM", {.text = "VVV VVV CQ DE SAQ SAQ = 1920 = SK", .wpm = 25.0}},
        {"35 Hz above", {.text = "CQ CQ DE SAQ = ALEX = SK", .carrier_hz = 17235.0}},
        {"60 Hz below", {.text = "CQ CQ DE SAQ = ALEX = SK", .carrier_hz = 17140.0}},
        {"20 ms edges, +6 dB", {.text = "PARIS PARIS 12345", .snr_db = 6.0, .edge_s = 0.02}},
        {"clicks", {.text = "CQ CQ DE SAQ = TEST 73 = SK", .clicks_per_s = 10.0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decode(c.signal), c.signal.text) << c.name;
    }
}

// The end of a recording: what was held back is decided and given, a transmission too short
// for the squelch is still read when its energy proves a carrier, and the decoder starts afresh.
TEST(PreciseDecoder, FinishGivesWhatIsHeldBackAndReadsShortTransmissions) {
    struct Case {
        const char *name;
        Keyed signal;
    };
    const std::vector<Case> cases = {
        {"cut short after the last mark", {.text = "CQ DE SAQ = 73", .tail_s = 0.2}},
        {"two seconds",
         {.text = "TEST", .wpm = 15.0, .snr_db = 20.0, .lead_s = 0.3, .tail_s = 0.3}},
        {"no noise at all",
         {.text = "TEST", .wpm = 15.0, .snr_db = 300.0, .lead_s = 0.3, .tail_s = 0.3}},
        {"three seconds of noise", {.text = "", .min_duration_s = 3.0}},
        {"three seconds of a steady carrier",
         {.text = "", .snr_db = 15.0, .steady = true, .min_duration_s = 3.0}},
    };
    for (const Case &c : cases) {
        PreciseDecoder decoder;
        const std::vector<float> samples = render(c.signal);
        std::string text;
        for (std::size_t i = 0; i < samples.size(); i += 2048) {
            text += decoder.feed(std::span<const float>(samples).subspan(
                i, std::min<std::size_t>(2048, samples.size() - i)));
        }
        text += decoder.finish();
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        EXPECT_EQ(text, c.signal.text) << c.name;
        EXPECT_FALSE(decoder.locked()) << c.name;
        EXPECT_EQ(decoder.finish(), "") << c.name;
    }
}

// A keying machine at -3 dB in 220 Hz: far below what single elements can be told at, read
// on its keying grid a character at a time (the standard decoder reads nothing here). The
// three short draws read 21 % (42 characters); over 30 draws of 90 s see the row "-3 dB" of
// bench/decoder_cer_baseline.txt.
TEST(PreciseDecoder, ReadsAMachineDeepInTheNoise) {
    const std::string text = "VVV VVV CQ CQ DE SAQ SAQ = RADIO STATION SENDS GREETINGS 1924 = SK";
    std::size_t errors = 0;
    for (std::uint64_t seed : {21U, 22U, 23U}) {
        const Keyed signal{.text = text, .snr_db = -3.0, .seed = seed};
        PreciseDecoder decoder;
        const std::string out = decode(decoder, render(signal)) + decoder.finish();
        errors += telmir::synth::edit_distance(telmir::synth::normalise_text(out), text);
    }
    EXPECT_LE(static_cast<double>(errors) / (3.0 * static_cast<double>(text.size())), 0.24);
}

// A receiver listens to noise long before the station starts: its keying must stand out
// about as soon as after a short wait, not only once the long average has forgotten the noise.
TEST(PreciseDecoder, OpensSoonOnACarrierThatStartsAfterLongNoise) {
    const Keyed signal{
        .text = "VVV VVV CQ CQ DE SAQ SAQ = TEST = SK", .snr_db = 0.0, .lead_s = 45.0};
    const std::vector<float> samples = render(signal);
    PreciseDecoder decoder;
    std::string text;
    double opened_s = -1.0;
    double first_s = -1.0;
    for (std::size_t i = 0; i < samples.size(); i += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, samples.size() - i);
        text += decoder.feed(std::span<const float>(samples).subspan(i, n));
        const double now_s = static_cast<double>(i + n) / RATE;
        if (opened_s < 0.0 && decoder.locked()) {
            opened_s = now_s;
        }
        if (first_s < 0.0 && !text.empty()) {
            first_s = now_s;
        }
    }
    text += decoder.finish();
    // Neither the noise before the station nor the station's first words turn into a run of
    // wrong characters (a carrier found on a minute of noise once spoilt all of it).
    const std::string read = telmir::synth::normalise_text(text);
    EXPECT_LE(telmir::synth::edit_distance(read, signal.text), signal.text.size() / 5) << read;
    EXPECT_GT(opened_s, signal.lead_s);
    EXPECT_LT(opened_s, signal.lead_s + 12.0);
    // The first text waits ten seconds more, for a timing learnt on the keying.
    EXPECT_LT(first_s, opened_s + 12.0);
}

TEST(PreciseDecoder, PrintsNothingWithoutAKeyedCarrier) {
    struct Case {
        const char *name;
        Keyed signal;
    };
    const std::vector<Case> cases = {
        {"noise", {.text = "", .min_duration_s = 30.0}},
        {"steady carrier", {.text = "", .snr_db = 15.0, .steady = true, .min_duration_s = 30.0}},
        {"clicks on noise", {.text = "", .clicks_per_s = 10.0, .min_duration_s = 30.0}},
    };
    for (const Case &c : cases) {
        PreciseDecoder decoder;
        EXPECT_EQ(decode(decoder, render(c.signal)), "") << c.name;
        EXPECT_FALSE(decoder.locked()) << c.name;
    }
}

TEST(PreciseDecoder, TextDoesNotDependOnBlockLength) {
    const Keyed signal{.text = "DE SAQ SAQ = 73"};
    const std::vector<float> samples = render(signal);
    PreciseDecoder reference;
    const std::string expected = decode(reference, samples, 2048);
    EXPECT_EQ(expected, signal.text);
    for (std::size_t block : {1000U, 4096U, 333U}) {
        PreciseDecoder decoder;
        EXPECT_EQ(decode(decoder, samples, block), expected) << block;
    }
}

TEST(PreciseDecoder, FindsSpeedAndCarrier) {
    const Keyed signal{.text = "VVV VVV CQ CQ DE SAQ", .wpm = 20.0, .carrier_hz = 17225.0};
    PreciseDecoder decoder;
    EXPECT_EQ(decode(decoder, render(signal)), signal.text);
    EXPECT_TRUE(decoder.locked());
    EXPECT_NEAR(decoder.offset_hz(), 25.0, 0.3);
    EXPECT_NEAR(decoder.speed_wpm(), 20.0, 1.5);
}

TEST(PreciseDecoder, ResetStartsAfreshAndFixedSpeedStillDecodes) {
    const Keyed signal{.text = "DE SAQ = 73"};
    const std::vector<float> samples = render(signal);
    PreciseDecoder decoder(14, false);
    EXPECT_EQ(decode(decoder, samples), signal.text);
    decoder.reset();
    EXPECT_FALSE(decoder.locked());
    EXPECT_EQ(decode(decoder, samples), signal.text);
}

// -- interface -------------------------------------------------------------------------------

TEST(PreciseDecoder, ReceiveFrequencyIsWholeHertzWithinTheBand) {
    PreciseDecoder decoder;
    EXPECT_EQ(decoder.carrier(), 17200.0);
    struct Case {
        double in;
        double out;
    };
    for (const Case c : {Case{17200.5, 17200.0}, Case{17201.5, 17202.0}, Case{20000.0, 17900.0},
                         Case{100.0, 16500.0}}) {
        decoder.set_carrier(c.in);
        EXPECT_EQ(decoder.carrier(), c.out) << c.in;
    }
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        try {
            decoder.set_carrier(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "Frequency must be finite");
        }
        EXPECT_EQ(decoder.carrier(), 16500.0);
    }
}

TEST(PreciseDecoder, EmptyAndNonFiniteInputAreHarmless) {
    PreciseDecoder decoder;
    EXPECT_EQ(decoder.feed({}), "");
    std::vector<float> junk(48000, std::numeric_limits<float>::quiet_NaN());
    junk[100] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(decode(decoder, junk), "");
    decoder.settings(20, true);
    decoder.settings(20, true);
    EXPECT_EQ(decoder.wpm(), 20);
    EXPECT_TRUE(decoder.auto_speed());
}

} // namespace
