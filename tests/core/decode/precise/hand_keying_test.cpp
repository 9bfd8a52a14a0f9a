#include "telmir/core/decode/precise/precise_decoder.hpp"
#include "tools/synth/score.hpp"
#include "tools/synth/synth.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

// Operators' hands and machines drawn at random from fixed seeds by the saq-gen synthesis:
// messages as sent (header, plain language with figures and punctuation, closing), white
// noise at an SNR in 220 Hz.

namespace {

using telmir::PreciseDecoder;
using telmir::synth::Scene;

enum class Hand { Machine, Light, Heavy };

struct Draw {
    Scene scene;
    std::vector<float> samples;
};

// `fading_hz` > 0: Rayleigh fading at that rate; `lead_s` of noise before the first mark and
// `tail_s` after the last.
Draw draw(Hand hand, double snr_db, std::uint64_t seed, double seconds, double fading_hz = 0.0,
          double lead_s = 1.0, double tail_s = 1.5) {
    std::mt19937_64 rng(seed);
    Draw d;
    d.scene.seed = rng();
    d.scene.snr_db = snr_db;
    d.scene.lead_s = lead_s;
    d.scene.tail_s = tail_s;
    if (fading_hz > 0.0) {
        d.scene.fading_hz = fading_hz;
        d.scene.fading_k_db = -100.0;
    }
    if (hand == Hand::Light) {
        telmir::synth::light_hand(d.scene, rng);
    } else if (hand == Hand::Heavy) {
        telmir::synth::heavy_hand(d.scene, rng);
    }
    d.scene.text = telmir::synth::saq_message(rng, seconds, d.scene.keying.wpm);
    d.samples = telmir::synth::render(d.scene).samples;
    return d;
}

struct Decoded {
    std::string text;
    bool ever_machine = false; // the slot decoder gave text at some block
    bool machine_at_end = false;
};

Decoded decode(const std::vector<float> &samples) {
    constexpr std::size_t BLOCK = 2048;
    PreciseDecoder decoder;
    Decoded out;
    for (std::size_t i = 0; i < samples.size(); i += BLOCK) {
        out.text += decoder.feed(
            std::span<const float>(samples).subspan(i, std::min(BLOCK, samples.size() - i)));
        out.ever_machine = out.ever_machine || decoder.machine_keying();
    }
    out.machine_at_end = decoder.machine_keying();
    out.text += decoder.finish();
    return out;
}

// Character error rate pooled over the draws of one case.
TEST(PreciseDecoder, ReadsHandsAndMachinesWithinTheirErrorRates) {
    struct Case {
        const char *name;
        Hand hand;
        double snr_db;
        double max_cer;
        double fading_hz = 0.0;
        double lead_s = 1.0;
    };
    // Bounds a little above what the decoder reads on these draws (0 %, 3.6 %, 12.5 %, 0 %,
    // 1.3 % and 8.3 %), well below what it read when a steady hand's first regular
    // characters put it on a machine's grid (12.5 % at 0 dB, 40 % at -3 dB). The hand at -3 dB
    // is held below what it read (19.8 %) while its dots ran together across their gaps, and
    // deep fading (17.0 %) below what it read while the level of the last few seconds was
    // taken in a fade (19.2 %). After a long wait in noise the light hand reads 4.4 % here: 2.4 %
    // before the speed chosen at a lock was refined, since when two headers of these four read
    // "CGT" for "CQ" and "MVV VV U" for "VVV VVV" (within these few draws' scatter: over 30
    // draws see the row "+0 dB, light hand after 40 s" of bench/decoder_cer_baseline.txt). It
    // read 9.7 % while the noise's rough marks made a speed fitted on a few seconds of keying
    // sure.
    const std::vector<Case> cases = {
        {"light hand +6 dB", Hand::Light, 6.0, 0.01},
        {"light hand 0 dB", Hand::Light, 0.0, 0.08},
        {"light hand -3 dB", Hand::Light, -3.0, 0.19},
        {"heavy hand +6 dB", Hand::Heavy, 6.0, 0.03},
        {"machine 0 dB", Hand::Machine, 0.0, 0.04},
        {"machine -3 dB", Hand::Machine, -3.0, 0.15},
        {"deep fading +6 dB", Hand::Machine, 6.0, 0.18, 0.1},
        {"light hand 0 dB after 20 s of noise", Hand::Light, 0.0, 0.08, 0.0, 20.0},
    };
    constexpr int DRAWS = 4;
    for (const Case &c : cases) {
        std::size_t errors = 0;
        std::size_t length = 0;
        for (int d = 0; d < DRAWS; ++d) {
            const Draw rec = draw(c.hand, c.snr_db, 0x4A0D00ULL + static_cast<std::uint64_t>(d),
                                  45.0, c.fading_hz, c.lead_s);
            const std::string ref = telmir::synth::normalise_text(rec.scene.text);
            const std::string read = telmir::synth::normalise_text(decode(rec.samples).text);
            errors += telmir::synth::edit_distance(read, ref);
            length += ref.size();
        }
        EXPECT_LE(static_cast<double>(errors) / static_cast<double>(length), c.max_cer) << c.name;
    }
}

// A station that starts 3 s into a recording: the squelch opened 1.3 s into its keying, and
// the rough marks of the noise before made a fit to that second look sure, at half the speed
// (a dot of 42 ms), which the decoder never left: it read 133 % errors. The draw is the CER
// bench's 24th.
TEST(PreciseDecoder, TakesNoSpeedFromTheNoiseBeforeAStation) {
    const Draw rec = draw(Hand::Light, 0.0, 0x5A0000ULL + 24ULL * 7919ULL, 90.0, 0.0, 3.0);
    const std::string ref = telmir::synth::normalise_text(rec.scene.text);
    const std::string read = telmir::synth::normalise_text(decode(rec.samples).text);
    EXPECT_LE(static_cast<double>(telmir::synth::edit_distance(read, ref)),
              0.08 * static_cast<double>(ref.size())); // reads 4.6 %
}

// The first words of a hand were read with the timing fitted on the seconds the squelch
// needed: wide spreads and a unit a few percent off ran a V's first dots together into a K,
// an S's into an N ("KVV VVV", "VVK VVV", "DE NAQ"). These six draws of the CER bench's at
// 0 dB (its 304th, 319th, 341st, 353rd, 364th and 386th) each misread the header so; with ten
// seconds more learnt before the first text, none does.
TEST(PreciseDecoder, ReadsAHandsHeaderWithTheTimingLearntAfterTheLock) {
    for (std::uint64_t d : {304U, 319U, 341U, 353U, 364U, 386U}) {
        const Draw rec = draw(Hand::Light, 0.0, 0x5A0000ULL + d * 7919ULL, 90.0);
        const std::string read = telmir::synth::normalise_text(decode(rec.samples).text);
        EXPECT_EQ(read.substr(0, 26), "VVV VVV CQ CQ DE SAQ SAQ =") << "draw " << d << ": " << read;
    }
}

// A weak hand's first tentative lock can run out of time unproven: its text is dropped, and a
// later lock on the same kept steps must read it again. It did not (the reader took it as
// given out), so the first words were lost: this draw of the CER bench's at -6 dB read 65.5 %
// errors, missing the header.
TEST(PreciseDecoder, ReadsAgainWhatAnUnprovenLockDropped) {
    const Draw rec = draw(Hand::Light, -6.0, 0x5A0000ULL + 12ULL * 7919ULL, 90.0);
    const std::string ref = telmir::synth::normalise_text(rec.scene.text);
    const std::string read = telmir::synth::normalise_text(decode(rec.samples).text);
    EXPECT_LE(static_cast<double>(telmir::synth::edit_distance(read, ref)),
              0.55 * static_cast<double>(ref.size())) // reads 45.4 %
        << read;
}

// At -6 dB a light hand's keying stands out of the noise slowly. These draws of the CER bench's
// read 82 to 100 % errors, each for one of three faults, and now read 51 to 61 %:
// - 305, 314, 316: the speed weighed after a lock's hold was half the hand's. The ladder of
//   speeds tried has rungs 40 % apart, and the two nearest the hand's (12.5 and 17.5 WPM for
//   14) scored below half its speed; the best candidates are now refined.
// - 317: the squelch closed on a quiet stretch and at once opened again on the same keying; the
//   new lock's ten seconds without text were taken for the pause after a transmission, and all
//   that followed was held, waiting for a proof that ten seconds of a -6 dB hand cannot give.
// - 318, 346, 352: no lock was ever proven in ten-second windows, so nothing was printed. A
//   tentative lock is now proven on all its kept keying (the proof grows with the root of its
//   length) and may wait 60 s for it.
TEST(PreciseDecoder, ReadsAWeakHandToItsEnd) {
    for (std::uint64_t d : {305U, 314U, 316U, 317U, 318U, 346U, 352U}) {
        const Draw rec = draw(Hand::Light, -6.0, 0x5A0000ULL + d * 7919ULL, 90.0);
        const std::string ref = telmir::synth::normalise_text(rec.scene.text);
        const std::string read = telmir::synth::normalise_text(decode(rec.samples).text);
        EXPECT_LE(static_cast<double>(telmir::synth::edit_distance(read, ref)),
                  0.65 * static_cast<double>(ref.size()))
            << "draw " << d << ": " << read;
    }
}

// A gap still open at the newest step gave out its word space at once, before the hold-back let
// a weak mark inside it show; the mark then stood as a word of its own. These four draws of the
// CER bench's at -6 dB read 23 words of a lone E or T so (the messages hold none) and now read 2.
TEST(PreciseDecoder, ReadsNoLoneDotsIntoAWeakHandsWordSpaces) {
    int lone = 0;
    for (std::uint64_t d : {304U, 333U, 370U, 377U}) {
        const Draw rec = draw(Hand::Light, -6.0, 0x5A0000ULL + d * 7919ULL, 90.0);
        const std::string read = telmir::synth::normalise_text(decode(rec.samples).text);
        for (std::size_t at = 0; at + 1 < read.size(); ++at) {
            const bool alone = (at == 0 || read[at - 1] == ' ') && read[at + 1] == ' ';
            lone += alone && (read[at] == 'E' || read[at] == 'T') ? 1 : 0;
        }
    }
    EXPECT_LE(lone, 5);
}

// A gap open at the newest step ended its character at once, and the text before it was
// committed there, before the hold-back had let a weak mark inside the gap show. Below about
// -1.5 dB such a gap now waits like any other segment: these four draws of the CER bench's at
// -6 dB read 53 to 57 % errors so, and now 34 to 38 %.
TEST(PreciseDecoder, HoldsAWeakHandsCharactersUntilTheirGapsAreSure) {
    std::size_t errors = 0;
    std::size_t length = 0;
    for (std::uint64_t d : {305U, 326U, 347U, 361U}) {
        const Draw rec = draw(Hand::Light, -6.0, 0x5A0000ULL + d * 7919ULL, 90.0);
        const std::string ref = telmir::synth::normalise_text(rec.scene.text);
        const std::string read = telmir::synth::normalise_text(decode(rec.samples).text);
        errors += telmir::synth::edit_distance(read, ref);
        length += ref.size();
    }
    EXPECT_LE(static_cast<double>(errors), 0.45 * static_cast<double>(length));
}

// A recording goes on after the transmission, and the squelch stays open for many seconds
// into that noise: at 0 dB the odd stretch of it was read as a dot, a phantom E or I after
// the closing "SK" (7 of 40 such recordings of 30 s with 20 s of noise after them, among them
// these four). What follows a pause now waits for the keying to be proven. (An E read within
// the first seconds after the end, while the keying is still proven, stays: 3 of the 40.)
TEST(PreciseDecoder, ReadsNothingIntoTheNoiseAfterATransmission) {
    for (std::uint64_t seed : {0U, 12U, 38U, 39U}) {
        const Draw rec = draw(Hand::Light, 0.0, 0x7A1100ULL + seed, 30.0, 0.0, 1.0, 20.0);
        const std::string read = telmir::synth::normalise_text(decode(rec.samples).text);
        const std::string ref = telmir::synth::normalise_text(rec.scene.text);
        const std::string last = read.substr(read.find_last_of(' ') + 1);
        EXPECT_EQ(last, ref.substr(ref.find_last_of(' ') + 1)) << "seed " << seed << ": " << read;
    }
}

// A steady hand keeps to a grid for a few characters at most (a header of V's): it must never
// be read on one, while a machine is, down to weak signals.
TEST(PreciseDecoder, NeverTakesASteadyHandForAMachine) {
    for (double snr_db : {12.0, 6.0, 3.0, 0.0}) {
        for (std::uint64_t seed = 0; seed < 8; ++seed) {
            const Draw rec = draw(Hand::Light, snr_db, 0x57EAD0ULL + seed, 45.0);
            EXPECT_FALSE(decode(rec.samples).ever_machine) << snr_db << " dB, seed " << seed;
        }
    }
    for (double snr_db : {6.0, -3.0}) {
        for (std::uint64_t seed = 0; seed < 2; ++seed) {
            const Draw rec = draw(Hand::Machine, snr_db, 0x3AC400ULL + seed, 45.0);
            EXPECT_TRUE(decode(rec.samples).machine_at_end) << snr_db << " dB, seed " << seed;
        }
    }
}

} // namespace
