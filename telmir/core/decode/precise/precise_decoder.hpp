#pragma once

// A Morse decoder for weak keyed carriers, used like MorseDecoder but fed with the raw block
// (after the input gain) and the receive frequency, so it runs its own detector.
//
// Design, from the antenna samples to text:
//  1. Front end (PreciseFrontEnd): a 500 Hz complex baseband round the receive frequency;
//     neighbouring stations removed by two decimating FIRs, short atmospherics blanked.
//  2. Squelch (KeyingFinder measures, Squelch decides, BasebandHistory keeps): a keyed carrier is
//     recognised by the sidebands its keying spreads either side of it within +-78 Hz, not by its
//     level, so noise, atmospherics, hum and a steady unkeyed carrier do not open it. Clear keying
//     anywhere opens at once; weaker keying at the receive frequency opens tentatively and its text
//     is held until the coherent energy of the keying kept since it began (at least the last ten
//     seconds), or a machine's keying grid (7.), proves a carrier within a minute. The last 60 s
//     of baseband are kept and decoded on opening, so the first words are not lost while
//     evidence builds. Once the text has paused without keying proven, the last seconds'
//     evidence alone tells whether keying goes on, so the squelch closes in the noise after a
//     transmission (a receiver's AGC raises it) and opens again only on new keying. A bump of
//     noise without a carrier's line in it (a receiver's filter) opens nothing.
//  3. Carrier (StepMixer, FrequencyFollower): the offset is refined to a fraction of a hertz from
//     the spectrum of the marked minus the unmarked steps (a hum line beside the carrier cancels),
//     then followed by a frequency-locked loop on the carrier's phase, which for a clear carrier
//     learns the rate of a drifting tone. A jump to a new pitch is another sender: read afresh
//     from where the text ends, as a new lock. A retune of a few hertz is followed, not a
//     restart.
//  4. Coherent detection on 8 ms steps (StepRing; RoughSlicer, PhaseTracker, StepScorer): a rough
//     matched-window slicer (noncoherent, shorter than a dot, hysteresis) marks where the key is
//     probably down; from it the carrier's phase is averaged over 1.6 s. Each step is
//     projected on that phase; the noise comes from the quadrature part (which holds no signal) and
//     the mark level from the moments of the in-phase part, so neither needs decisions: a fade or
//     the end of a transmission lowers the level instead of inventing marks. Each step yields the
//     log-likelihood ratio of key down against key up under a noise model with a heavy tail, so a
//     surviving atmospheric counts little, and nothing when its quadrature gives it away.
//  5. Sequence decoding (CodeViterbi, SegmentReader): marks and gaps of explicit durations,
//     weighed by the sender's timing (TimingModel: dots, dashes, element, character and word gaps,
//     each with its own mean and spread, every length a proper probability), chosen as a whole
//     and as characters of the code table: a mark adds a dot or a dash to the code read so far,
//     and only a code of the table ends a character, so a lost gap or a noise blip that would
//     leave no character is outweighed by a reading that does. While a keying grid is known (7.),
//     segment ends on it are preferred. A segment is committed 20 dots (at most 2.4 s) behind the
//     newest step, or as soon as the gap after it is long enough to end the character; below
//     about -1.5 dB in 220 Hz only once that much of the gap lies 20 dots behind, since a weak
//     mark inside it takes that long to show. A word space goes out only with its gap
//     committed. This reads any fist.
//  6. Speed (TimingModel, SpeedChooser): the slicer's rough lengths give a first dot (robust fit to
//     1:3 marks and 1:3:7 gaps); a sequence decoder of marks and gaps alone (SegmentViterbi)
//     then weighs that dot, its multiples and a ladder of speeds on the kept steps by likelihood,
//     the best two refined (a machine's grid unit is taken only where it agrees), the timing is
//     learnt from the best decoding and the steps decoded again. Unless a machine's grid gave the
//     unit, nothing is committed for ten seconds more, and then all of it is decoded again with the
//     timing learnt meanwhile, so the first words are not read with the squelch's rough fit.
//     Afterwards each committed segment refines the timing of the kind its length reads as (no
//     spread narrower than a tenth of the unit); the unit is half of mean dot plus mean element gap
//     (or the machine's grid), so a heavy or light fist does not bias it. The gaps between
//     characters are kept and split into this sender's letter and word spaces, so a stretched
//     letter space is no word space. The gaps between
//     characters are kept and split into this sender's letter and word spaces, so a stretched
//     letter space is no word space.
//  7. Machine keying (KeyingGrid over SlotGrid; SlotReader over SlotDecoder): a keying machine
//     changes the key only on a grid of dot units. Every few seconds the grid is sought in the
//     in-phase evidence of the last fifteen (the alignment that gathers the most energy into whole
//     units, at all speeds within reach, its unit settled among multiples and fractions); a hand
//     shows none. While one stands out, the text comes from the slot decoder: each unit gets the
//     sum of its steps' evidence, and whole characters of the code table with their spaces are
//     chosen over the units, so a unit misjudged in deep noise is outvoted by the rest of its
//     character. A steady hand's first regular characters can stand out nearly as well, so a grid
//     is taken on only as sharp as a machine's (and, on a clear signal, only when the key changes
//     keep to it) and let go as soon as it blurs; key changes that keep to one grid before the
//     first search only guide the segment decoder. The segment decoder keeps running beside, and
//     takes over when the grid is lost. This is what reads a machine at -6 dB in 220 Hz.
//  8. Text (TextRelease) and the end of a recording (finish): text read while the squelch is
//     tentative is held (2.); at the end of a recording the text held back is decided with what
//     there is, and a transmission too short for the squelch gets one look at the receive
//     frequency.

// Cost: about eight multiply-adds per input sample in the first FIR and little else per
// sample; the rest runs at 3 kHz, 500 Hz or per 8 ms step.

#include "telmir/core/base/constants.hpp"
#include "telmir/core/base/tuning_band.hpp"

#include <memory>
#include <span>
#include <string>

namespace telmir {

class PreciseCoordinator;

class PreciseDecoder {
public:
    // What the decoder knows of the signal after the latest block.
    struct Statistics {
        bool locked = false;    // a keyed carrier has been found (the squelch is open)
        double offset_hz = 0.0; // the carrier's offset from the receive frequency, while locked
        bool machine_keying = false; // the text comes from a machine's keying grid
        double speed_wpm = 0.0;      // the speed estimate
        bool learning = false;       // locked, still learning the sender's timing: no text yet
    };

    // The receive frequency is kept within `band`: the antenna's, or receiver audio's tones.
    explicit PreciseDecoder(int wpm = 12, bool auto_speed = true, double carrier_hz = CARRIER,
                            const TuningBand &band = ANTENNA_BAND);
    ~PreciseDecoder();
    PreciseDecoder(const PreciseDecoder &) = delete;
    PreciseDecoder &operator=(const PreciseDecoder &) = delete;

    // Forgets the signal, the speed learnt and any partial character.
    void reset();
    // Stores both; without automatic speed the dot is pinned to `wpm` at once. Repeating the
    // same values changes nothing, so it may be called on every tick.
    void settings(int wpm, bool auto_speed);
    // Receive frequency, rounded to whole hertz and clamped into the band like the receiver's;
    // a change of a few hertz is followed, a larger one starts afresh. Throws
    // std::invalid_argument("Frequency must be finite").
    void set_carrier(double carrier_hz);
    double carrier() const noexcept;

    // Consumes one block of input samples at RATE (multiplied by `gain`, as the receiver's
    // chain does) and returns the text completed by it: characters from MORSE, "?" for an
    // unknown code, " " between words (never two in a row); usually empty.
    std::string feed(std::span<const float> samples, double gain = 1.0);

    // Ends the stream (the end of a recording): decides and returns the text still held back,
    // then starts afresh as reset() does.
    std::string finish();

    int wpm() const noexcept;
    bool auto_speed() const noexcept;
    Statistics statistics() const noexcept;
    // The same, one at a time.
    bool locked() const noexcept { return statistics().locked; }
    double offset_hz() const noexcept { return statistics().offset_hz; }
    bool machine_keying() const noexcept { return statistics().machine_keying; }
    double speed_wpm() const noexcept { return statistics().speed_wpm; }
    bool learning() const noexcept { return statistics().learning; }

private:
    std::unique_ptr<PreciseCoordinator> _coordinator;
};

} // namespace telmir
