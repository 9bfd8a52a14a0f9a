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

#include "telmir/core/decode/precise/baseband_history.hpp"
#include "telmir/core/decode/precise/code_sequence.hpp"
#include "telmir/core/decode/precise/frontend.hpp"
#include "telmir/core/decode/precise/keying_grid.hpp"
#include "telmir/core/decode/precise/phase_tracker.hpp"
#include "telmir/core/decode/precise/search.hpp"
#include "telmir/core/decode/precise/segment_reader.hpp"
#include "telmir/core/decode/precise/sequence.hpp"
#include "telmir/core/decode/precise/slicer.hpp"
#include "telmir/core/decode/precise/slot_reader.hpp"
#include "telmir/core/decode/precise/speed.hpp"
#include "telmir/core/decode/precise/squelch.hpp"
#include "telmir/core/decode/precise/step_mixer.hpp"
#include "telmir/core/decode/precise/step_scorer.hpp"
#include "telmir/core/decode/precise/steps.hpp"
#include "telmir/core/decode/precise/text_release.hpp"
#include "telmir/core/decode/precise/timing.hpp"
#include "telmir/core/dsp/processor.hpp"

#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace telmir {

class RealFft;

class PreciseDecoder {
public:
    // Steps of the detector, in seconds.
    static constexpr double STEP_S = StepRing::STEP_S;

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
    double carrier() const noexcept { return _receive_hz; }

    // Consumes one block of input samples at RATE (multiplied by `gain`, as the receiver's
    // chain does) and returns the text completed by it: characters from MORSE, "?" for an
    // unknown code, " " between words (never two in a row); usually empty.
    std::string feed(std::span<const float> samples, double gain = 1.0);

    // Ends the stream (the end of a recording): decides and returns the text still held back,
    // then starts afresh as reset() does.
    std::string finish();

    int wpm() const noexcept { return _wpm; }
    bool auto_speed() const noexcept { return _auto; }
    // Whether a keyed carrier has been found (the squelch is open).
    bool locked() const noexcept { return _squelch.locked(); }
    // Carrier offset from the receive frequency, in Hz, while locked.
    double offset_hz() const noexcept { return _mixer.offset_hz() - _receive_offset_hz(); }
    // Whether the text now comes from the slot decoder, the keying having been judged a
    // machine's (its key changes on a grid of whole units).
    bool machine_keying() const noexcept { return _slot_mode; }
    // Current speed estimate in words per minute.
    double speed_wpm() const noexcept { return 1.2 / _timing.dot_s(); }
    // Locked but still learning the sender's timing: nothing is given out meanwhile.
    bool learning() const noexcept { return _provisional; }

private:
    void _unlock();
    void _lock(double offset_hz, std::string &out, std::int64_t from = -1);
    void _restart_steps(bool remix);
    bool _start_decoding();
    void _settle_speed();
    bool _choose_speed();
    void _learn_timing();
    void _advance();
    bool _proven(std::int64_t since);
    std::int64_t _keying_start();
    bool _keyed_from_start() const;
    void _follow_frequency(std::string &out);
    void _reread(double offset_hz, std::int64_t from);
    std::int64_t _pause_before(std::int64_t end) const;
    void _watch_squelch(double block_s, std::string &out);
    void _commit(std::string &out);
    void _give_held(std::string &out);
    void _follow_pause(std::string &out);
    void _commit_into(std::string &out);
    void _switch_mode();
    int _hold_steps() const noexcept;
    bool _open_gap_ends() const noexcept;
    int _half_window() const noexcept;
    double _receive_offset_hz() const noexcept { return _receive_hz - _front.carrier(); }

    int _wpm;
    bool _auto;
    TuningBand _band;
    double _receive_hz; // where the listener tuned; the baseband may lie a few hertz off it
    PreciseFrontEnd _front;
    KeyingFinder _finder;
    Squelch _squelch;
    TimingModel _timing;
    CodeViterbi _viterbi;
    SpeedChooser _speed;
    SequenceDecoder::Path _path;
    std::unique_ptr<RealFft> _fft;
    std::vector<std::complex<float>> _baseband; // this block's new baseband samples
    BasebandHistory _history;
    StepMixer _mixer;
    FrequencyFollower _follower;
    StepRing _steps;
    RoughSlicer _slicer;
    PhaseTracker _phase;
    StepScorer _scorer;
    KeyingGrid _grid;

    bool _final = false;       // finishing: no look-ahead, nothing held back
    bool _provisional = false; // speed not yet sure: nothing is committed
    std::int64_t _provisional_until = 0;
    std::int64_t _locked_at = 0;                // the newest step when the last lock began
    std::vector<std::complex<float>> _refine_y; // the steps the offset is refined on
    std::vector<char> _refine_marked;

    std::int64_t _sliced = 0;  // next step to slice
    std::int64_t _tracked = 0; // next step to track
    std::int64_t _scored = 0;  // next step to score and decode

    // The text: read from the segments, or from whole slots while the keying is a machine's.
    SegmentReader _segments;
    SegmentReader::Learn _learn; // what learns from each segment committed
    SlotReader _slots;
    bool _slot_mode = false;
    TextCursor _text;
    TextCursor _given; // where the text given out (not held) ends
    TextRelease _release;
    bool _paused = false;           // the text paused without keying: held until it is proven again
    std::int64_t _reading_from = 0; // the first step this decoding reads
    std::string _discarded;         // the segments' text while the slots give it
};

} // namespace telmir
