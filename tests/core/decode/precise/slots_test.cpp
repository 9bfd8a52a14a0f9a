#include "telmir/core/decode/precise/slots.hpp"

#include "telmir/core/decode/morse.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using telmir::SlotDecoder;

// Key state per dot unit for `text` with machine timing (letter and word spaces of
// `letter` and `word` units), followed by `tail` key-up units.
std::vector<bool> units(const std::string &text, int tail = 12, int letter = 3,
                        int word_space = 7) {
    std::vector<bool> out;
    bool word = false;
    for (char c : text) {
        if (c == ' ') {
            word = true;
            continue;
        }
        if (!out.empty()) {
            out.insert(out.end(), static_cast<std::size_t>(word ? word_space : letter), false);
        }
        word = false;
        for (const auto &entry : telmir::MORSE) {
            if (entry.character != c) {
                continue;
            }
            for (std::size_t i = 0; i < entry.code.size(); ++i) {
                if (i > 0) {
                    out.push_back(false);
                }
                out.insert(out.end(), entry.code[i] == '-' ? 3 : 1, true);
            }
        }
    }
    out.insert(out.end(), static_cast<std::size_t>(tail), false);
    return out;
}

// Slot log-likelihood ratios of an on/off keyed signal whose slot amplitude over the noise
// is `a` (llr = a x - a^2 / 2 with x ~ N(a or 0, 1)).
std::vector<double> evidence(const std::vector<bool> &key, double a, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> out;
    for (bool on : key) {
        const double x = (on ? a : 0.0) + noise(rng);
        out.push_back(a * x - 0.5 * a * a);
    }
    return out;
}

std::string decode(const std::vector<double> &llrs, std::size_t hold = 30) {
    SlotDecoder decoder;
    std::string out;
    for (double llr : llrs) {
        decoder.push(llr);
        decoder.commit(hold, out);
    }
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    while (!s.empty() && s.front() == ' ') {
        s.erase(s.begin());
    }
    return s;
}

TEST(SlotDecoder, ReadsWholeCharactersAndWordSpaces) {
    const std::string text = "VVV CQ DE SAQ = 73 SK";
    EXPECT_EQ(trimmed(decode(evidence(units(text), 6.0, 1))), text);
}

// A keyer that stretches its spaces (a beacon's five-unit letter spaces, a Farnsworth keyer's
// seven and fourteen) keys no word after every letter once its own word space is known; the
// word space was a fixed five units, and they read "P A R I S P A R I S".
TEST(SlotDecoder, TellsWordSpacesByTheSendersOwn) {
    struct Case {
        int letter;
        int word;
    };
    for (const Case c : {Case{3, 7}, Case{5, 10}, Case{7, 14}}) {
        SlotDecoder decoder;
        decoder.set_word_space(0.5 * (c.letter + c.word));
        std::string out;
        for (double llr : evidence(units("PARIS PARIS", 20, c.letter, c.word), 6.0, 5)) {
            decoder.push(llr);
            decoder.commit(30, out);
        }
        EXPECT_EQ(trimmed(out), "PARIS PARIS") << c.letter << " and " << c.word;
    }
}

// A tuning carrier keyed for a while before the message: key down outside any character.
// Each of its slots cost as much as a character, so its last three were cheaper as a T, and
// "VVV DE SAQ" came out as "T VVV DE SAQ".
TEST(SlotDecoder, ReadsNoCharacterIntoATuningCarrier) {
    for (const int carrier : {12, 25, 60, 250}) {
        std::vector<bool> key(static_cast<std::size_t>(carrier), true);
        key.insert(key.end(), 7, false);
        const std::vector<bool> message = units("VVV DE SAQ");
        key.insert(key.end(), message.begin(), message.end());
        EXPECT_EQ(trimmed(decode(evidence(key, 6.0, 7))), "VVV DE SAQ") << carrier;
    }
}

TEST(SlotDecoder, HoldsTextBackUntilTheKeyHasBeenUpLongEnough) {
    const std::vector<double> llrs = evidence(units("PARIS", 0), 6.0, 2);
    SlotDecoder decoder;
    std::string out;
    for (double llr : llrs) {
        decoder.push(llr);
        decoder.commit(1000, out);
    }
    EXPECT_EQ(out, ""); // the last character may still go on
    for (int i = 0; i < 5; ++i) {
        decoder.push(-18.0);
        decoder.commit(1000, out);
    }
    EXPECT_EQ(trimmed(out), "PARIS");
    EXPECT_EQ(decoder.pushed(), llrs.size() + 5);
}

// A unit misjudged in noise is outvoted by the rest of its character, where deciding each
// unit alone goes wrong.
TEST(SlotDecoder, OutvotesSingleMisjudgedUnits) {
    std::vector<bool> key = units("Q");
    std::vector<double> llrs(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        llrs[i] = key[i] ? 4.0 : -4.0;
    }
    llrs[1] = -1.0;              // the first dash two-thirds present
    llrs[key.size() - 14] = 1.0; // a burst in the space after it
    EXPECT_EQ(trimmed(decode(llrs)), "Q");
}

TEST(SlotDecoder, PausesAndNoiseAloneGiveNothing) {
    EXPECT_EQ(decode(std::vector<double>(400, -4.5)), "");
    // Noise only: the evidence of a signal of slot amplitude 3 against pure noise.
    std::vector<double> llrs = evidence(std::vector<bool>(400, false), 3.0, 3);
    const std::string noise = decode(llrs);
    EXPECT_LE(noise.size(), 2U) << "[" << noise << "]";
}

TEST(SlotDecoder, StartingAfterACharacterCountsItsSpace) {
    for (const auto &[gap, expected] :
         std::vector<std::pair<int, std::string>>{{3, "K"}, {7, " K"}}) {
        SlotDecoder decoder;
        decoder.start(true);
        std::vector<bool> key(static_cast<std::size_t>(gap), false);
        const std::vector<bool> k = units("K");
        key.insert(key.end(), k.begin(), k.end());
        std::string out;
        for (bool on : key) {
            decoder.push(on ? 8.0 : -8.0);
            decoder.commit(30, out);
        }
        EXPECT_EQ(out.substr(0, expected.size()), expected) << gap;
    }
}

TEST(SlotDecoder, SurvivesHoursOfSlots) {
    SlotDecoder decoder;
    std::string out;
    const std::vector<double> llrs = evidence(units("CQ DE SAQ ", 40), 5.0, 4);
    for (int round = 0; round < 400; ++round) {
        for (double llr : llrs) {
            decoder.push(llr);
            decoder.commit(30, out);
        }
    }
    EXPECT_EQ(trimmed(out).substr(0, 14), "CQ DE SAQ CQ D");
    EXPECT_EQ(decoder.pushed(), 400 * llrs.size());
}

} // namespace
