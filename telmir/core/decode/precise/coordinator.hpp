#pragma once

#include "telmir/core/decode/precise/baseband_history.hpp"
#include "telmir/core/decode/precise/code_sequence.hpp"
#include "telmir/core/decode/precise/frontend.hpp"
#include "telmir/core/decode/precise/keying_grid.hpp"
#include "telmir/core/decode/precise/phase_tracker.hpp"
#include "telmir/core/decode/precise/precise_decoder.hpp"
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
#include "telmir/core/decode/precise/work.hpp"
#include "telmir/core/dsp/processor.hpp"

#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace telmir {

class RealFft;

// What PreciseDecoder does, unit by unit (its header tells the design): the front end, the
// squelch, the carrier and the steps, the timing, the readers and the text given out, and the
// phase of the decoding that decides what the text may do.
class PreciseCoordinator {
public:
    PreciseCoordinator(int wpm, bool auto_speed, double carrier_hz, const TuningBand &band);
    ~PreciseCoordinator();
    PreciseCoordinator(const PreciseCoordinator &) = delete;
    PreciseCoordinator &operator=(const PreciseCoordinator &) = delete;

    // Forgets the signal, the speed learnt and any partial character.
    void reset();
    // Stores both; without automatic speed the dot is pinned to `wpm` at once. Repeating the
    // same values changes nothing, so it may be called on every tick.
    void settings(int wpm, bool auto_speed);
    // Receive frequency, rounded to whole hertz and clamped into the band like the receiver's;
    // a change of a few hertz is followed, a larger one starts afresh. Throws
    // std::invalid_argument("Frequency must be finite").
    void set_carrier(double carrier_hz);

    // Consumes one block of input samples at RATE (multiplied by `gain`, as the receiver's
    // chain does) and returns the text completed so far: characters from MORSE, "?" for an
    // unknown code, " " between words (never two in a row); usually empty. A re-decode of the
    // kept steps is spread over the blocks after the one that began it: they wait, and are
    // read in order once it is done, so the text is the same as if each block were read at
    // once, only its newest part comes out a few blocks later.
    std::string feed(std::span<const float> samples, double gain = 1.0);

    // Ends the stream (the end of a recording): decides and returns the text still held back,
    // then starts afresh as reset() does.
    std::string finish();

    int wpm() const noexcept { return _asked.wpm; }
    bool auto_speed() const noexcept { return _asked.auto_speed; }
    double carrier() const noexcept { return _asked.carrier_hz; }
    PreciseDecoder::Statistics statistics() const noexcept;

private:
    // What waits while a work is unfinished: a block, or a change of settings or frequency
    // made after it, applied in the order given.
    struct Waiting {
        enum class Kind : std::uint8_t { Block, Settings, Carrier };
        Kind kind;
        std::size_t first = 0; // a block's samples in _waiting_samples
        std::size_t size = 0;
        double gain = 1.0;
        int wpm = 0;
        bool auto_speed = false;
        double carrier_hz = 0.0;
    };
    // The settings and frequency last asked for, waiting or not.
    struct Asked {
        int wpm;
        bool auto_speed;
        double carrier_hz;
    };

    bool _busy() const noexcept { return !_work.done() || _next_waiting < _waiting.size(); }
    void _read_block(std::span<const float> samples, double gain);
    void _run_waiting();
    void _drop_waiting();
    void _apply_settings(int wpm, bool auto_speed);
    void _apply_carrier(double hz);
    void _reset();
    Work _after_block(double block_s, bool locked);
    Work _finish();

    void _after_silence(std::complex<float> z, bool locked);
    void _unlock();
    Work _lock(double offset_hz, std::string &out, std::int64_t from = -1);
    Work _restart_steps(bool remix);
    Work _start_decoding(bool &grid_gave_unit);
    Work _settle_speed();
    Work _choose_speed(bool &grid_gave_unit);
    Work _learn_timing();
    void _take_grid_unit();
    Work _advance();
    bool _proven(std::int64_t since);
    std::int64_t _keying_start();
    bool _keyed_from_start() const;
    Work _follow_frequency(std::string &out);
    Work _reread(double offset_hz, std::int64_t from);
    std::int64_t _pause_before(std::int64_t end) const;
    Work _watch_squelch(double block_s, std::string &out);
    void _commit(std::string &out);
    void _give_held(std::string &out);
    void _follow_pause(std::string &out);
    void _commit_into(std::string &out);
    void _switch_mode();
    int _hold_steps() const noexcept;
    bool _open_gap_ends() const noexcept;
    int _half_window() const noexcept;
    double _receive_offset_hz() const noexcept { return _receive_hz - _front.carrier(); }

    Asked _asked;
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
    std::int64_t _silent_samples = 0;           // the digital silence ending the baseband
    BasebandHistory _history;
    StepMixer _mixer;
    FrequencyFollower _follower;
    StepRing _steps;
    RoughSlicer _slicer;
    PhaseTracker _tracker;
    StepScorer _scorer;
    KeyingGrid _grid;

    // What the decoding does with what it reads. The squelch opens and closes it, learning the
    // timing ends, the text pauses and keying is proven again: each changes it, and what may
    // go out follows from it alone.
    enum class Phase : std::uint8_t {
        Closed,    // no carrier followed
        Learning,  // locked, the sender's timing still being learnt: nothing is read yet
        Tentative, // read, and held until the squelch's tentative opening is proven
        Paused,    // read, and held until keying is proven again after a pause of the text
        Giving,    // read and given out
    };
    Phase _phase = Phase::Closed;
    std::int64_t _learning_until = 0;           // step from which the timing may be taken as learnt
    bool _final = false;                        // finishing: no look-ahead, nothing held back
    std::int64_t _locked_at = 0;                // the newest step when the last lock began
    bool _from_keying_start = false;            // the last lock reads from where its keying began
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
    std::int64_t _reading_from = 0; // the first step this decoding reads
    std::string _discarded;         // the segments' text while the slots give it

    // The work of the block being read, and what waits for it to end.
    WorkBudget _budget;
    Work _work;
    std::vector<Waiting> _waiting;
    std::size_t _next_waiting = 0;
    std::vector<float> _waiting_samples;
    std::string _out; // text read and not yet returned
};

} // namespace telmir
