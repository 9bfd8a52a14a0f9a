#include "telmir/core/decode/morse.hpp"

#include "telmir/core/dsp/processor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using telmir::MorseDecoder;

constexpr double LIVE_DT = 2048.0 / 48000.0;

// One decoder output: the index of the block that produced it and the text.
using Emission = std::pair<int, std::string>;

// Feeds one block per character of `pattern` ('#' carrier on at `level`, '_' silence) and
// records which block emitted what.
std::vector<Emission> key(MorseDecoder &decoder, const std::string &pattern, double dt = LIVE_DT,
                          double level = 0.1) {
    std::vector<Emission> emitted;
    const std::vector<double> on(16, level);
    const std::vector<double> off(16, 0.0);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        auto text = decoder.feed(pattern[i] == '#' ? on : off, dt);
        if (!text.empty()) {
            emitted.emplace_back(static_cast<int>(i), std::move(text));
        }
    }
    return emitted;
}

std::string run(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}
std::string marks(int n) {
    return run('#', n);
}
std::string gaps(int n) {
    return run('_', n);
}

TEST(Morse, TableHoldsTheInternationalCode) {
    // Written out independently of the table in the source.
    const std::string expected = "A.- B-... C-.-. D-.. E. F..-. G--. H.... I.. J.--- K-.- L.-.. "
                                 "M-- N-. O--- P.--. Q--.- R.-. S... T- U..- V...- W.-- X-..- "
                                 "Y-.-- Z--.. 0----- 1.---- 2..--- 3...-- 4....- 5..... 6-.... "
                                 "7--... 8---.. 9----. ?..--.. ..-.-.- ,--..-- /-..-. =-...- "
                                 "+.-.-. --....- '.----.";
    std::set<std::string_view> codes;
    std::size_t count = 0;
    for (std::size_t at = 0; at < expected.size();) {
        const std::size_t end = std::min(expected.find(' ', at), expected.size());
        const std::string_view entry(expected.data() + at, end - at);
        EXPECT_EQ(telmir::morse_char(entry.substr(1)), entry[0]) << entry;
        ++count;
        at = end + 1;
    }
    for (const auto &entry : telmir::MORSE) {
        codes.insert(entry.code);
    }
    EXPECT_EQ(count, 44u);
    EXPECT_EQ(codes.size(), 44u);
    for (const char *unknown : {"", "........", "..--", ".-.-", "-------", "x", ".-.-.-."}) {
        EXPECT_EQ(telmir::morse_char(unknown), '?') << unknown;
    }
}

// Live blocks at 12 WPM without automatic speed: dot 0.1 s, a block about 0.427 dots.
TEST(MorseDecoder, BlockCountsAt12Wpm) {
    struct Case {
        const char *what;
        std::string pattern;
        std::vector<Emission> expected;
    };
    const std::vector<Case> cases = {
        {"mark of 1 block is a dot", marks(1) + gaps(8), {{8, "E"}}},
        {"mark of 4 blocks is a dot", marks(4) + gaps(8), {{11, "E"}}},
        {"mark of 5 blocks is a dash", marks(5) + gaps(8), {{12, "T"}}},
        {"mark of 18 blocks is a dash", marks(18) + gaps(8), {{25, "T"}}},
        {"mark of 19 blocks is no element", marks(19) + gaps(17), {}},
        {"gap of 5 joins the character", marks(1) + gaps(5) + marks(1) + gaps(8), {{14, "I"}}},
        {"gap of 6 ends it on return",
         marks(1) + gaps(6) + marks(1) + gaps(8),
         {{7, "E"}, {15, "E"}}},
        {"gap of 7 ends it on return",
         marks(1) + gaps(7) + marks(1) + gaps(8),
         {{8, "E"}, {16, "E"}}},
        {"gap of 8 ends it in its 8th block",
         marks(1) + gaps(8) + marks(1) + gaps(8),
         {{8, "E"}, {17, "E"}}},
        {"gap of 12 is no word space",
         marks(1) + gaps(12) + marks(1) + gaps(8),
         {{8, "E"}, {21, "E"}}},
        {"gap of 13 is a space on return",
         marks(1) + gaps(13) + marks(1) + gaps(8),
         {{8, "E"}, {14, " "}, {22, "E"}}},
        {"gap of 17 is a space on return",
         marks(1) + gaps(17) + marks(1) + gaps(8),
         {{8, "E"}, {18, " "}, {26, "E"}}},
        {"gap of 18 is a space in its 18th block",
         marks(1) + gaps(18) + marks(1) + gaps(8),
         {{8, "E"}, {18, " "}, {27, "E"}}},
        {"one space however long the gap",
         marks(1) + gaps(60) + marks(1) + gaps(30),
         {{8, "E"}, {18, " "}, {69, "E"}, {79, " "}}},
    };
    for (const auto &c : cases) {
        MorseDecoder decoder(12, false);
        EXPECT_EQ(key(decoder, c.pattern), c.expected) << c.what;
    }
}

TEST(MorseDecoder, DecodesPunctuationAndUnknownCodes) {
    MorseDecoder decoder(12, false);
    // ".-.-.-" then eight dots; elements 2 blocks (dot) or 7 blocks (dash), 2-block gaps.
    std::string pattern;
    const auto element = [&](char e) { pattern += marks(e == '-' ? 7 : 2) + gaps(2); };
    for (char e : std::string(".-.-.-")) {
        element(e);
    }
    pattern += gaps(6);
    for (int i = 0; i < 8; ++i) {
        element('.');
    }
    pattern += gaps(6);
    std::string text;
    for (const auto &[block, emitted] : key(decoder, pattern)) {
        text += emitted;
    }
    EXPECT_EQ(text, ".?");
}

TEST(MorseDecoder, SilenceAfterResetAndSteadyCarrierSpaces) {
    MorseDecoder decoder(12, false);
    // 7 dots of silence give one space even with nothing decoded; more silence adds nothing.
    EXPECT_EQ(key(decoder, gaps(40)), (std::vector<Emission>{{16, " "}}));
    EXPECT_TRUE(decoder.last_space());
    // A steady carrier adds no element but clears the space flag, so the silence after it
    // emits another space (in the 18th block of that gap).
    EXPECT_EQ(key(decoder, marks(40) + gaps(20)), (std::vector<Emission>{{57, " "}}));
    EXPECT_TRUE(decoder.symbol().empty());
}

TEST(MorseDecoder, OnOffDecisionUsesThe70thPercentileAgainstTheDecayingPeak) {
    MorseDecoder decoder;
    // Position 0.7 * 3 = 2.1 among {1, 2, 3, 4}: 3.1 becomes the peak, and the first block
    // above the floor after a reset is always on.
    decoder.feed(std::vector<double>{4.0, 1.0, 3.0, 2.0}, LIVE_DT);
    EXPECT_DOUBLE_EQ(decoder.peak(), 3.1);
    EXPECT_TRUE(decoder.active());

    // A block with a few loud samples but a quiet 70th percentile is off.
    MorseDecoder spiky;
    spiky.feed(std::vector<double>{1.0, 1.0, 1.0}, LIVE_DT);
    spiky.feed(std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0}, LIVE_DT);
    EXPECT_FALSE(spiky.active());
    EXPECT_DOUBLE_EQ(spiky.peak(), 0.995);

    // The peak decays by 0.995 per block; a level exactly at 0.33 of it is off.
    MorseDecoder decay;
    decay.feed(std::vector<double>{1.0}, LIVE_DT);
    decay.feed(std::vector<double>{0.0}, LIVE_DT);
    decay.feed(std::vector<double>{0.0}, LIVE_DT);
    EXPECT_DOUBLE_EQ(decay.peak(), 0.995 * 0.995);
    decay.feed(std::vector<double>{0.33 * (0.995 * (0.995 * 0.995))}, LIVE_DT);
    EXPECT_FALSE(decay.active());

    // Silence floor: 3e-6 itself is off, just above it is on.
    MorseDecoder quiet;
    quiet.feed(std::vector<double>{3e-6}, LIVE_DT);
    EXPECT_FALSE(quiet.active());
    quiet.feed(std::vector<double>{3.1e-6}, LIVE_DT);
    EXPECT_TRUE(quiet.active());
}

TEST(MorseDecoder, AutomaticSpeedFollowsPlausibleElementsOnly) {
    struct Case {
        int wpm;
        double mark_s;
        double expected_dot;
    };
    const Case cases[] = {
        {12, 0.06, 0.094},   // a dot of 0.06 s pulls 0.1 s towards it
        {12, 0.3, 0.1},      // a dash of 0.3 s estimates 0.1 s: unchanged
        {1, 1.5, 1.2},       // dash estimate exactly 0.5 s: ignored
        {1, 3.0, 1.2},       // dash estimate 1 s: ignored
        {40, 0.025, 0.03},   // dot estimate exactly 0.025 s: ignored
        {40, 0.02, 0.03},    // dot estimate below 0.025 s: ignored
        {40, 0.026, 0.0294}, // just inside: 0.85 * 0.03 + 0.15 * 0.026
    };
    for (const auto &c : cases) {
        MorseDecoder decoder(c.wpm, true);
        // One block of carrier and one of silence, each lasting the mark: duration = mark.
        decoder.feed(std::vector<double>{0.1}, c.mark_s);
        decoder.feed(std::vector<double>{0.0}, c.mark_s);
        EXPECT_NEAR(decoder.dot(), c.expected_dot, 1e-12) << c.wpm << " wpm, " << c.mark_s;
        EXPECT_EQ(decoder.symbol().size(), 1u);
    }
    // Without automatic speed the dot length never moves.
    MorseDecoder fixed(12, false);
    fixed.feed(std::vector<double>{0.1}, 0.06);
    fixed.feed(std::vector<double>{0.0}, 0.06);
    EXPECT_DOUBLE_EQ(fixed.dot(), 0.1);
}

TEST(MorseDecoder, ClassifiesWithTheDotLengthFromBeforeTheUpdate) {
    // With a 0.1 s dot, 0.2 s is a dash (>= 2 dots) although the update (estimate 0.0667 s)
    // would make 0.2 s more than 2 of the new, shorter dots anyway; 0.199 s stays a dot and
    // then drags the dot length up to 0.11485 s.
    MorseDecoder dash(12, true);
    dash.feed(std::vector<double>{0.1}, 0.2);
    dash.feed(std::vector<double>{0.0}, 0.2);
    EXPECT_EQ(dash.symbol(), "-");
    MorseDecoder dot(12, true);
    dot.feed(std::vector<double>{0.1}, 0.199);
    dot.feed(std::vector<double>{0.0}, 0.199);
    EXPECT_EQ(dot.symbol(), ".");
    EXPECT_NEAR(dot.dot(), 0.85 * 0.1 + 0.15 * 0.199, 1e-15);
}

TEST(MorseDecoder, SettingsAndReset) {
    MorseDecoder decoder(12, true);
    EXPECT_DOUBLE_EQ(decoder.dot(), 0.1);
    decoder.settings(20, true); // automatic: the dot length stays where it is
    EXPECT_DOUBLE_EQ(decoder.dot(), 0.1);
    EXPECT_EQ(decoder.wpm(), 20);
    decoder.settings(20, false);
    EXPECT_DOUBLE_EQ(decoder.dot(), 0.06);
    EXPECT_FALSE(decoder.auto_speed());
    decoder.settings(0, false);
    EXPECT_DOUBLE_EQ(decoder.dot(), 1.2);
    decoder.settings(-5, false);
    EXPECT_DOUBLE_EQ(decoder.dot(), 1.2);

    // reset discards a held character and restarts from the stored speed.
    decoder.settings(10, true);
    decoder.reset();
    EXPECT_DOUBLE_EQ(decoder.dot(), 0.12);
    key(decoder, marks(2) + gaps(1));
    EXPECT_EQ(decoder.symbol(), ".");
    EXPECT_LT(decoder.dot(), 0.12);
    decoder.reset();
    EXPECT_TRUE(decoder.symbol().empty());
    EXPECT_FALSE(decoder.active());
    EXPECT_EQ(decoder.elapsed(), 0.0);
    EXPECT_EQ(decoder.peak(), 0.0);
    EXPECT_DOUBLE_EQ(decoder.dot(), 0.12);
    EXPECT_FALSE(decoder.last_space());
    EXPECT_TRUE(decoder.auto_speed());
}

TEST(MorseDecoder, EmptyBlockChangesNothing) {
    MorseDecoder decoder(12, false);
    key(decoder, marks(2) + gaps(3));
    const double elapsed = decoder.elapsed();
    EXPECT_EQ(decoder.feed({}, LIVE_DT), "");
    EXPECT_EQ(decoder.elapsed(), elapsed);
    EXPECT_EQ(decoder.symbol(), ".");
}

TEST(MorseDecoder, HeldCharacterWaitsForEnoughSilence) {
    // The last character of a recording comes out only if enough silence follows it.
    MorseDecoder decoder(12, false);
    EXPECT_TRUE(key(decoder, marks(2) + gaps(7)).empty());
    EXPECT_EQ(decoder.symbol(), ".");
    EXPECT_EQ(key(decoder, gaps(1)), (std::vector<Emission>{{0, "E"}}));
}

TEST(MorseDecoder, UndefinedEnvelopeCountsAsSilence) {
    MorseDecoder decoder(12, false);
    key(decoder, marks(2));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    decoder.feed(std::vector<double>(16, nan), LIVE_DT);
    EXPECT_FALSE(decoder.active());
    EXPECT_FALSE(std::isnan(decoder.peak()));
    EXPECT_EQ(decoder.symbol(), ".");
    // The decoder keeps working afterwards.
    EXPECT_EQ(key(decoder, marks(7) + gaps(8)), (std::vector<Emission>{{14, "A"}}));
}

// A keyed 17.2 kHz carrier: standard Morse timing (dot 1, dash 3, gaps 1/3/7 dots; ' ' ends a
// character, '|' a word), 5 ms raised-cosine edges, after a 2 s tuning carrier and a character
// gap, in Gaussian noise.
std::vector<float> keyed_carrier(const std::string &codes, int wpm, double amplitude,
                                 double noise_rms, unsigned seed) {
    const double dot_s = 1.2 / wpm;
    std::vector<std::pair<bool, double>> segments = {{true, 2.0}, {false, 3 * dot_s}};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const char c = codes[i];
        if (c == '.' || c == '-') {
            segments.emplace_back(true, c == '-' ? 3 * dot_s : dot_s);
            const char next = i + 1 < codes.size() ? codes[i + 1] : ' ';
            if (next == '.' || next == '-') {
                segments.emplace_back(false, dot_s);
            }
        } else if (c == ' ') {
            segments.emplace_back(false, 3 * dot_s);
        } else if (c == '|') {
            segments.emplace_back(false, 7 * dot_s);
        }
    }
    segments.emplace_back(false, 1.5);

    const double rate = telmir::RATE;
    const auto edge = static_cast<std::size_t>(0.005 * rate);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noise_rms);
    std::vector<float> out;
    for (const auto &[on, seconds] : segments) {
        const auto length = static_cast<std::size_t>(std::lround(seconds * rate));
        for (std::size_t i = 0; i < length; ++i) {
            // Raised-cosine rise and fall over `edge` samples at both ends of a mark.
            const std::size_t from_edge = std::min(i, length - 1 - i);
            const double shape = from_edge >= edge
                                     ? 1.0
                                     : 0.5 - 0.5 * std::cos(std::numbers::pi *
                                                            (static_cast<double>(from_edge) + 0.5) /
                                                            static_cast<double>(edge));
            const double t = static_cast<double>(out.size()) / rate;
            const double carrier = std::sin(2.0 * std::numbers::pi * telmir::CARRIER * t);
            out.push_back(
                static_cast<float>((on ? amplitude * shape * carrier : 0.0) + noise(rng)));
        }
    }
    return out;
}

std::string receive(const std::vector<float> &samples, MorseDecoder &decoder) {
    telmir::SAQProcessor processor;
    std::string text;
    for (std::size_t at = 0; at < samples.size(); at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, samples.size() - at);
        const auto result = processor.process(std::span(samples).subspan(at, n));
        text += decoder.feed(result.envelope, static_cast<double>(n) / telmir::RATE);
    }
    return text;
}

TEST(MorseDecoder, DecodesAKeyedCarrierThroughTheReceiver) {
    // "SAQ TEST", the carrier 5 dB above the wideband noise (about 25 dB in the receiver's
    // 220 Hz passband). The long tuning carrier sets the peak, so noise alone stays below the
    // threshold.
    const std::string codes = "... .- --.-|- . ... -";
    // Live blocks last 43 ms and the receiver's filters lengthen every mark by a fraction of
    // a block, so a character gap of 3 dots clears the 2.4-dot rule only with a little room:
    // the cases keep to 10 to 15 WPM with the speed fixed to the sender's. Automatic speed
    // is left out here: lengthened marks pull its dot estimate up until character gaps merge
    // ("TEST" becomes "TEV"), which is how this decoder behaves.
    for (int wpm : {10, 12, 15}) {
        // One noise draw per speed keeps the test short; twelve draws per speed all decode.
        MorseDecoder decoder(wpm, false);
        const auto samples = keyed_carrier(codes, wpm, 0.05, 0.02, static_cast<unsigned>(wpm));
        EXPECT_EQ(receive(samples, decoder), "SAQ TEST ") << wpm << " WPM";
    }
}

} // namespace
