#include "telmir/core/decode/precise/precise_decoder.hpp"

#include "telmir/core/decode/morse.hpp"
#include "telmir/core/decode/precise/frontend.hpp"
#include "telmir/core/decode/precise/search.hpp"
#include "telmir/core/decode/precise/timing.hpp"
#include "tools/saq-gen/score.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using telmir::PreciseDecoder;

constexpr double RATE = 48000.0;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// A keyed carrier of known text with machine timing, raised-cosine edges, white noise at a
// stated SNR (carrier power over noise power in 220 Hz) and optional clicks. Kept apart from
// the saq-gen synthesis so that the two check each other.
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

std::string_view code_of(char c) {
    for (const auto &entry : telmir::MORSE) {
        if (entry.character == c) {
            return entry.code;
        }
    }
    throw std::invalid_argument(std::string("no code for ") + c);
}

// Key-down intervals in seconds.
std::vector<std::pair<double, double>> key(const Keyed &k) {
    const double dot = 1.2 / k.wpm;
    std::vector<std::pair<double, double>> marks;
    double t = k.lead_s;
    bool space = false;
    for (char c : k.text) {
        if (c == ' ') {
            space = true;
            continue;
        }
        if (!marks.empty()) {
            t += (space ? 7.0 : 3.0) * dot;
        }
        space = false;
        const std::string_view code = code_of(c);
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (i > 0) {
                t += dot;
            }
            const double length = (code[i] == '-' ? 3.0 : 1.0) * dot;
            marks.emplace_back(t, t + length);
            t += length;
        }
    }
    return marks;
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
// three short draws read 21 % (42 characters); over 30 draws of 90 s the same keying reads 12 %.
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

// -- parts -----------------------------------------------------------------------------------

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
    double power = 0.0;
    for (std::size_t i = out.size() / 2; i < out.size(); ++i) {
        power += std::norm(std::complex<double>(out[i]));
    }
    power /= static_cast<double>(out.size() - out.size() / 2);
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

// A steady weak tone in the band (noise would have its own peaks blanked) with, from `at_s`
// on, either a click of `click_samples` a hundred times as strong or a carrier 30 dB above
// it for the rest of the second.
std::vector<float> tone_with(double at_s, std::size_t click_samples, bool carrier) {
    std::vector<float> x(48000);
    const auto at = static_cast<std::size_t>(at_s * RATE);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double v = 0.01 * std::cos(TWO_PI * 17250.0 * static_cast<double>(n) / RATE);
        if (carrier && n >= at) {
            v += 0.32 * std::cos(TWO_PI * 17200.0 * static_cast<double>(n) / RATE);
        } else if (n >= at && n < at + click_samples) {
            v += n % 2 == 0 ? 1.0 : -1.0;
        }
        x[n] = static_cast<float>(v);
    }
    return x;
}

TEST(PreciseFrontEnd, BlanksAClickNotACarrier) {
    // A 0.2 ms click rings through the first filter for about a millisecond: a few samples at
    // 3 kHz, zeroed with their guards; a carrier rising as far stays. Fed in odd blocks so the
    // delay line wraps at every place.
    struct Case {
        std::size_t click_samples;
        bool carrier;
        std::int64_t low, high;
    };
    for (const Case &c : {Case{10, false, 5, 20}, Case{0, true, 0, 0}}) {
        telmir::PreciseFrontEnd front(17200.0);
        const std::vector<float> x = tone_with(0.6, c.click_samples, c.carrier);
        std::vector<std::complex<float>> out;
        for (std::size_t i = 0; i < x.size(); i += 777) {
            front.process(std::span(x).subspan(i, std::min<std::size_t>(777, x.size() - i)), 1.0,
                          out);
        }
        EXPECT_GE(front.blanked(), c.low) << c.carrier;
        EXPECT_LE(front.blanked(), c.high) << c.carrier;
    }
}

// Baseband at 500 Hz: a carrier at `offset_hz` keyed with random dots and dashes, or steady.
std::vector<std::complex<float>> baseband(double offset_hz, bool keyed, double snr_db) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::bernoulli_distribution coin(0.5);
    const double noise = std::sqrt(500.0 / (220.0 * std::pow(10.0, snr_db / 10.0)));
    std::vector<std::complex<float>> z;
    bool on = true;
    int left = 0;
    for (int n = 0; n < 500 * 30; ++n) {
        if (left-- <= 0) {
            on = !on;
            left = (coin(rng) ? 1 : 3) * 43; // 14 WPM dots and dashes
        }
        const double a = (keyed ? (on ? 1.0 : 0.0) : 1.0);
        const std::complex<double> carrier = std::polar(a, TWO_PI * offset_hz * n / 500.0);
        z.emplace_back(carrier +
                       noise * std::complex<double>(normal(rng), normal(rng)) / std::sqrt(2.0));
    }
    return z;
}

TEST(KeyingFinder, FindsKeyingNotToneOrNoise) {
    telmir::KeyingFinder keyed;
    for (auto z : baseband(23.0, true, 6.0)) {
        keyed.push(z);
    }
    EXPECT_GT(keyed.best_z(), 8.0);
    EXPECT_NEAR(keyed.best_offset_hz(), 23.0, 0.5);
    EXPECT_GT(keyed.z_at(23.0), 8.0);

    telmir::KeyingFinder steady;
    for (auto z : baseband(-10.0, false, 20.0)) {
        steady.push(z);
    }
    EXPECT_LT(steady.best_z(), 5.0);

    telmir::KeyingFinder noise;
    for (auto z : baseband(0.0, false, -100.0)) {
        noise.push(z);
    }
    EXPECT_LT(noise.best_z(), 5.0);
}

// Rough lengths (seconds) of a text keyed at `dot`, each off by up to +-15 %.
void rough_lengths(const std::string &text, double dot, std::vector<double> &marks,
                   std::vector<double> &gaps) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> wobble(0.85, 1.15);
    const Keyed k{.text = text, .wpm = 1.2 / dot, .lead_s = 0.0};
    const auto intervals = key(k);
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        marks.push_back((intervals[i].second - intervals[i].first) * wobble(rng));
        if (i + 1 < intervals.size()) {
            gaps.push_back((intervals[i + 1].first - intervals[i].second) * wobble(rng));
        }
    }
}

TEST(TimingModel, FitsTheDotUnitNotAMultiple) {
    struct Case {
        const char *text;
        double dot_s;
    };
    // "VVV VVV" is three dots and a dash per letter: a dot three times too long fits its
    // dashes and character gaps, one three times too short its dots.
    for (const Case c : {Case{"VVV VVV DE SAQ", 0.086}, Case{"CQ CQ DE SAQ", 0.048},
                         Case{"PARIS PARIS", 0.15}, Case{"EISH 5 TMO0", 0.06}}) {
        std::vector<double> marks;
        std::vector<double> gaps;
        rough_lengths(c.text, c.dot_s, marks, gaps);
        telmir::TimingModel model(PreciseDecoder::STEP_S);
        EXPECT_NEAR(model.fit_dot(marks, gaps) / c.dot_s, 1.0, 0.06) << c.text;
    }
    telmir::TimingModel model(PreciseDecoder::STEP_S);
    EXPECT_EQ(model.fit_dot(std::vector<double>{0.1, 0.3}, std::vector<double>{0.1}), 0.0);
}

TEST(TimingModel, ReadsLengthsAsTheirKinds) {
    telmir::TimingModel model(PreciseDecoder::STEP_S);
    model.reset(0.08); // 10 steps
    using telmir::Element;
    EXPECT_EQ(model.mark_kind(10), Element::Dot);
    EXPECT_EQ(model.mark_kind(30), Element::Dash);
    EXPECT_EQ(model.mark_kind(model.max_mark() + 1), Element::LongMark);
    EXPECT_EQ(model.gap_kind(10), Element::ElementGap);
    EXPECT_EQ(model.gap_kind(30), Element::CharGap);
    EXPECT_EQ(model.gap_kind(70), Element::WordGap);
    EXPECT_EQ(model.gap_kind(500), Element::WordGap);
    EXPECT_GT(model.mark_log(10), model.mark_log(20));
    EXPECT_GE(model.char_gap_sure(), 20);
    EXPECT_LE(model.char_gap_sure(), 30);
}

// The lengths the timing learns from were chosen by a decoder that its own timing pulls
// towards the means, so they can agree to the step. Learnt so, a dot two steps (a fifth of a
// unit) long must stay a likely dot and a gap two steps short a likely element gap: a hand
// spreads its elements that much.
TEST(TimingModel, LearnsNoSpreadNarrowerThanATenthOfTheUnit) {
    telmir::TimingModel model(PreciseDecoder::STEP_S);
    model.reset(0.08); // 10 steps
    using telmir::Element;
    for (int i = 0; i < 400; ++i) {
        model.learn({.start = 0, .length = 10, .kind = Element::Dot});
        model.learn({.start = 0, .length = 10, .kind = Element::ElementGap});
        model.learn({.start = 0, .length = 30, .kind = Element::Dash});
        model.learn({.start = 0, .length = 30, .kind = Element::CharGap});
    }
    const auto &k = model.kinds();
    // A normal spread of a tenth of the unit (one step) costs 0.5 (2 / 1)^2 = 2 nats here.
    EXPECT_LE(k.dot[10] - k.dot[12], 2.05F);
    EXPECT_LE(k.element[10] - k.element[8], 2.05F);
    EXPECT_GE(k.dot_steps, 13);
}

} // namespace
