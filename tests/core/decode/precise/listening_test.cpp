#include "telmir/core/decode/precise/precise_decoder.hpp"
#include "tools/synth/score.hpp"
#include "tools/synth/synth.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

// What real senders and an evening of listening bring besides the message: stretched spacing,
// digital silence, a tuning carrier, the receiver's AGC pumping the noise after a transmission,
// a second transmission a minute later. The message reads as it does alone.

namespace {

using telmir::PreciseDecoder;
using telmir::synth::Scene;

constexpr std::size_t BLOCK = 2048;

std::string decode(const std::vector<float> &samples) {
    PreciseDecoder decoder;
    std::string text;
    for (std::size_t i = 0; i < samples.size(); i += BLOCK) {
        text += decoder.feed(
            std::span<const float>(samples).subspan(i, std::min(BLOCK, samples.size() - i)));
    }
    return telmir::synth::normalise_text(text + decoder.finish());
}

// A message as an operator sends it, a light hand unless `machine`, drawn from `seed`.
Scene message(std::uint64_t seed, double snr_db, bool machine = false, double seconds = 45.0) {
    std::mt19937_64 rng(seed);
    Scene scene;
    scene.seed = rng();
    scene.snr_db = snr_db;
    if (!machine) {
        telmir::synth::light_hand(scene, rng);
    }
    scene.text = telmir::synth::saq_message(rng, seconds, scene.keying.wpm);
    return scene;
}

// A light hand's message of about 90 s at `snr_db`, drawn as the CER bench draws its draw
// `draw` (bench/decoder_cer.cpp), with `more` applied before the text is drawn and
// `after` after it (both may draw from the bench's generator).
template <typename More, typename After>
Scene bench_draw(int draw, double snr_db, More more, After after) {
    std::mt19937_64 rng(0x5A0000ULL + static_cast<std::uint64_t>(draw) * 7919ULL);
    Scene scene;
    scene.seed = rng();
    scene.snr_db = snr_db;
    telmir::synth::light_hand(scene, rng);
    more(scene, rng);
    scene.text = telmir::synth::saq_message(rng, 90.0, scene.keying.wpm);
    after(scene, rng);
    return scene;
}

// Letter gaps stretched to two or two and a half times their length (a slow hand, a
// Farnsworth keyer): the timing learnt each stretched letter gap as a word space, and at +20 dB
// every letter ended a word ("V V V V V V C Q C Q D E S A Q", 57 % errors); a keying machine's
// slot reader put a word space after every key-up run of five units. Word spaces are now told by
// this sender's own letter and word gaps.
TEST(PreciseDecoder, ReadsStretchedLetterGapsWithoutInsertedSpaces) {
    struct Case {
        bool machine;
        double letter;
        double word;
    };
    for (const Case c : {Case{false, 2.0, 2.0}, Case{false, 2.5, 2.6}, Case{true, 2.2, 2.4},
                         Case{true, 2.5, 2.2}}) {
        SCOPED_TRACE(c.letter);
        Scene scene = message(0xFA0001ULL, 20.0, c.machine);
        scene.keying.letter_gap_factor = c.letter;
        scene.keying.word_gap_factor = c.word;
        EXPECT_EQ(decode(telmir::synth::render(scene).samples), scene.text) << c.machine;
    }
}

// A keyer whose letter spaces are no whole number of units (a Farnsworth keyer's 6.8 and 5.7
// here) keeps each character on a grid of its own. The grid that gathered the most energy took
// a period a little short of the unit, so that short letters stayed on it, and the slot reader
// lost elements of the long characters at +20 dB ("848 Z" for "8488", "12EI4" for "1254", the
// CER bench's draw 28 of "+20 dB, Farnsworth spacing (machine)"). Such keying is no machine's
// grid: the segment decoder reads it.
TEST(PreciseDecoder, ReadsAKeyerWhoseLetterSpacesAreNoWholeUnits) {
    for (const double letter : {2.264, 1.9}) {
        SCOPED_TRACE(letter);
        Scene scene = message(0xFA0002ULL, 20.0, true, 30.0);
        scene.keying.letter_gap_factor = letter;
        scene.keying.word_gap_factor = 2.924;
        scene.text = "VVV VVV CQ CQ DE SAQ SAQ = 2/7 8488 1254 9349 0200 7536 = QSL VIA "
                     "ALTERNATOR 1924 0516 6952 = 73 SK";
        EXPECT_EQ(decode(telmir::synth::render(scene).samples), scene.text);
    }
}

// A keyer's Farnsworth spacing at +20 dB whose grid blurs now and then: while the slot reader
// gave the text, the segment reader read beside it and its text went nowhere; when the grid was
// let go the segment reader went on from its own last segment, not from where the slots' text
// ended, and the character between was lost ("CUAG" for "CUAGN", the CER bench's draw 13 of
// "+20 dB, Farnsworth spacing (machine)").
TEST(PreciseDecoder, LosesNoCharacterWhenAMachinesGridIsLetGo) {
    std::mt19937_64 rng(0x5A0000ULL + 13ULL * 7919ULL);
    Scene scene;
    scene.seed = rng();
    scene.snr_db = 20.0;
    telmir::synth::farnsworth_spacing(scene.keying, rng);
    scene.text = telmir::synth::saq_message(rng, 90.0, scene.keying.wpm);
    EXPECT_EQ(decode(telmir::synth::render(scene).samples),
              telmir::synth::normalise_text(telmir::synth::sent_text(scene)));
}

// A hand's element gap now and then four spreads and more beyond its mean (one in a few
// thousand): where its own length table ended such a gap could only be read as a space, though
// no space explained it either, and at +20 dB the character split in two ("VIET" for "VIA", the
// CER bench's draw 20 of "+20 dB, Farnsworth spacing"). The code table now tells which it is.
TEST(PreciseDecoder, ReadsAnElementGapLongerThanItsSpreadWithinItsCharacter) {
    const Scene scene = bench_draw(
        20, 20.0,
        [](Scene &s, std::mt19937_64 &rng) { telmir::synth::farnsworth_spacing(s.keying, rng); },
        [](Scene &, std::mt19937_64 &) {});
    EXPECT_EQ(decode(telmir::synth::render(scene).samples),
              telmir::synth::normalise_text(telmir::synth::sent_text(scene)));
}

// A steady tuning carrier keyed for seconds before the message: taken for the noise level, it
// was judged key up and its end read as letters, and a machine's slot reader read its last
// units as a T ("T T T MT VVV V UV DE SAQ" after 5 s of carrier at +40 dB, "TT VVV VVV DE SAQ
// SAQ S TQ" after 2 s).
TEST(PreciseDecoder, ReadsNothingIntoATuningCarrier) {
    for (const double carrier_s : {2.0, 5.0, 20.0}) {
        for (const bool machine : {true, false}) {
            SCOPED_TRACE(carrier_s);
            Scene scene = message(0xCA0001ULL, 40.0, machine, 30.0);
            scene.tuning_s = carrier_s;
            scene.tuning_gap_s = 1.5;
            EXPECT_EQ(decode(telmir::synth::render(scene).samples), scene.text) << machine;
        }
    }
}

// The gap between a tuning carrier and the message (0.5 to 3 s) was learnt among the sender's
// spaces, and twice (the carrier, cut by the start of the steps read, was never seen): the
// word space learnt was that gap, and the first words ran together ("VVVVVVCQCQ DE SAQ", the
// CER bench's draws 1 and 21 of "+20 dB, light hand after 20 s of carrier").
TEST(PreciseDecoder, LearnsNoSpaceFromTheGapAfterATuningCarrier) {
    for (const int draw : {1, 21}) {
        SCOPED_TRACE(draw);
        const Scene scene = bench_draw(
            draw, 20.0,
            [](Scene &s, std::mt19937_64 &rng) {
                s.tuning_s = 20.0;
                s.tuning_gap_s = std::uniform_real_distribution<double>(0.5, 3.0)(rng);
            },
            [](Scene &, std::mt19937_64 &) {});
        EXPECT_EQ(decode(telmir::synth::render(scene).samples), scene.text);
    }
}

// Digital silence before the noise and the message (an unconnected input, a muted mixer): its
// steps counted among the clean ones halved the noise measured over the first steps after it,
// and the noise there read as a dash ("TVVV VVV CQ").
TEST(PreciseDecoder, ReadsAMessageAfterDigitalSilence) {
    for (const double silence_s : {6.0, 20.0, 60.0}) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(silence_s);
            Scene scene = message(0x5100ULL + seed, 20.0);
            scene.silence_s = silence_s;
            EXPECT_EQ(decode(telmir::synth::render(scene).samples), scene.text) << seed;
        }
    }
}

// The keying finder averaged the spectra of the digital silence with those of the noise and
// the station after it, and a +20 dB station 6 s after silence was locked 12 Hz off its
// carrier: every letter read as T's ("TTT TTT TTT TT T", the CER bench's draw 16 of "+20 dB,
// light hand after 6 s of silence"). The band is searched afresh where the input begins.
TEST(PreciseDecoder, SearchesTheBandAfreshAfterDigitalSilence) {
    for (const double silence_s : {6.0, 20.0}) {
        SCOPED_TRACE(silence_s);
        const Scene scene = bench_draw(
            16, 20.0, [silence_s](Scene &s, std::mt19937_64 &) { s.silence_s = silence_s; },
            [](Scene &, std::mt19937_64 &) {});
        EXPECT_EQ(decode(telmir::synth::render(scene).samples), scene.text);
    }
}

// A clear station opens the squelch within a second of its first mark, too soon for the
// steps to show where its keying began, and the whole minute of noise kept before it was read
// with the message ("/ S S I EEES FART/I HF+I EF VS TSS SP5E VVV VVV CQ", the CER bench's draw
// 24 of "+20 dB, light hand after 60 s of noise"; between two messages a minute apart, its
// draws 6 and 12: "= 73 SK T U S IP A IIPE B 1'EESI 5 EE VVV VVV"). Where the keying began is
// told again once the timing has been learnt over ten seconds of it.
TEST(PreciseDecoder, ReadsNoNoiseKeptBeforeAClearStation) {
    for (const int draw : {24, 14}) {
        SCOPED_TRACE(draw);
        const Scene scene = bench_draw(
            draw, 20.0, [](Scene &s, std::mt19937_64 &) { s.lead_s = 60.0; },
            [](Scene &, std::mt19937_64 &) {});
        EXPECT_EQ(decode(telmir::synth::render(scene).samples), scene.text);
    }
    for (const int draw : {6, 12}) {
        SCOPED_TRACE(draw);
        const Scene scene = bench_draw(
            draw, 20.0, [](Scene &, std::mt19937_64 &) {},
            [](Scene &s, std::mt19937_64 &rng) {
                telmir::synth::Sender again;
                again.keying = s.keying;
                again.pause_s = 60.0;
                again.text = telmir::synth::saq_message(rng, 45.0, s.keying.wpm);
                s.followers.push_back(std::move(again));
            });
        EXPECT_EQ(decode(telmir::synth::render(scene).samples),
                  telmir::synth::normalise_text(telmir::synth::sent_text(scene)));
    }
}

// A contact's reply 3 to 30 Hz off the first sender's pitch and faster than him, after a pause
// of about 1.5 s: the pitch jump was read as another sender only after a pause of 1.5 s or
// more, so the reply was mixed at its new pitch but read with the first sender's timing, its
// dashes as dots ("SAQ5HH5S5555HH5555555555E555H", the CER bench's draws 4, 5 and 22 of
// "+20 dB, contact of two senders"). A pause is now half as long again as this sender's word
// space, and at least 1.2 s.
TEST(PreciseDecoder, ReadsAContactsReplyAfterAShortPause) {
    for (const int draw : {4, 22}) {
        SCOPED_TRACE(draw);
        const Scene scene = bench_draw(
            draw, 20.0, [](Scene &, std::mt19937_64 &) {},
            [](Scene &s, std::mt19937_64 &rng) { telmir::synth::contact_reply(s, rng, 45.0); });
        EXPECT_EQ(decode(telmir::synth::render(scene).samples),
                  telmir::synth::normalise_text(telmir::synth::sent_text(scene)));
    }
}

// A receiver's AGC raises the noise by up to 15 dB as soon as the key is up: after a strong
// station the phase of the noise was still taken over the short window meant for a strong
// carrier (the station's strength held for 14 s), noise turned onto its own phase looks keyed,
// and for seconds after the end the noise read as letters ("SK E E S").
TEST(PreciseDecoder, PrintsNothingInAGCdNoiseAfterATransmission) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        Scene scene = message(0xA6C000ULL + seed, 20.0);
        scene.agc.depth_db = 12.0 + static_cast<double>(seed % 3);
        scene.agc.release_s = 0.3 + 0.1 * static_cast<double>(seed % 4);
        scene.tail_s = 60.0;
        EXPECT_EQ(decode(telmir::synth::render(scene).samples), scene.text);
    }
}

// Two transmissions a minute apart. The squelch stayed open through the noise between them (a
// strong station's keying stays in the half-minute average for minutes), its noise was read and
// held, and the second station's keying gave it out ("= 73 SK I E A 6 VVV VVV CQ"); once
// closed, it opened again on the first transmission's fading evidence. Nothing is printed
// between them now.
TEST(PreciseDecoder, ReadsTwoTransmissionsAMinuteApartWithNothingBetween) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(0x2E0000ULL + seed);
        Scene scene = message(0x2D0000ULL + seed, 20.0);
        telmir::synth::Sender again;
        again.keying = scene.keying;
        again.pause_s = 60.0;
        again.text = telmir::synth::saq_message(rng, 30.0, scene.keying.wpm);
        scene.followers.push_back(again);
        EXPECT_EQ(decode(telmir::synth::render(scene).samples), telmir::synth::sent_text(scene));
    }
}

} // namespace
