#include "telmir/core/decode/precise/coordinator.hpp"

#include "telmir/core/dsp/fft.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace telmir {

namespace {

constexpr std::size_t FFT_SIZE = 8192; // at least the steps of the kept baseband

// Windows in steps round the step being judged (back, ahead).
constexpr std::int64_t PHASE_AHEAD = PhaseTracker::AHEAD;
constexpr std::int64_t LEVEL_AHEAD = StepScorer::AHEAD;

// The proof that keeps a tentative opening (on all its kept keying), and the shortest window it
// is measured on.
constexpr double Z_PROOF = 6.0;
constexpr std::int64_t PROOF_STEPS = 1250;
// Steps without a character after which the text waits for that proof again (5 s).
constexpr std::int64_t PAUSE_STEPS = 625;
// On locking: the offset is refined on the last 16 s, and the keying is traced back in 4 s
// windows while its in-phase variance stands this many spreads above the noise's.
constexpr std::int64_t REFINE_STEPS = 2000;
constexpr std::int64_t START_WINDOW = 500;
constexpr double REFINE_SPAN_HZ = 6.0;
constexpr double START_Z = 1.0;
// A jump to a new pitch is read as another sender where the key paused within the 10 s before
// it (a contact's senders take turns; a fluttering tone jumps within a transmission), and at
// most once every 20 s. A pause is half as long again as this sender's word space, and at
// least 1.2 s: an erratic hand's word spaces stretch to a second, and a fluttering tone read
// as a new sender after each lost its text for the seconds a new lock learns.
constexpr double SENDER_PAUSE_WORDS = 1.5;
constexpr std::int64_t MIN_SENDER_PAUSE_STEPS = 150;
constexpr std::int64_t PAUSE_SEEN_STEPS = 1250;
constexpr std::int64_t NEW_SENDER_STEPS = 2500;
// Steps of a following (4 s) from which a drift is fitted when the kept baseband is read again.
constexpr std::int64_t FIT_STEPS = 500;
constexpr double START_SHARE = 0.1;
// A retune this far from the baseband's centre is followed without starting afresh (the
// keying finder searches +-78 Hz round it).
constexpr double FOLLOWED_RETUNE_HZ = 25.0;
// Digital silence at least this long (baseband samples, 0.5 s) ends in a fresh search.
constexpr std::int64_t SILENCE_SAMPLES = 250;
// Recordings the squelch may have been too short to judge, in baseband samples: 1 to 10 s.
constexpr std::int64_t MIN_LAST_LOOK = 500;
constexpr std::int64_t MAX_LAST_LOOK = 5000;

// Speed: rough marks needed before the first fit is trusted, the steps held back meanwhile
// (5 s, and at most twice more), and the last steps the candidate speeds are weighed on.
// Noise gives rough marks too: they count only if the oldest kept steps show keying as well
// (the first START_WINDOW of them, or of a shorter history the first two seconds, at least
// this many spreads).
constexpr std::size_t SURE_MARKS = 25;
constexpr std::int64_t KEYED_STEPS = 250;
constexpr double KEYED_Z = 4.0;
constexpr std::int64_t PROVISIONAL_STEPS = 625;
// Unless a keying machine's grid gave the unit, every lock holds its text this long (10 s) and
// then decodes its kept steps again with the timing learnt over them.
constexpr std::int64_t SETTLE_STEPS = 1250;
constexpr std::int64_t CHOOSE_STEPS = 1250;
constexpr double MACHINE_AGREES = 0.2; // the machine's unit against the chosen dot
// Words per minute of a dot in seconds (PARIS: 50 units a word).
constexpr double WPM_DOT_S = 1.2;
// Segments are committed this many dots behind the newest step, within these bounds (steps).
constexpr double HOLD_DOTS = 20.0;
constexpr int MIN_HOLD_STEPS = 60;
constexpr int MAX_HOLD_STEPS = 300;
// Marks at least this strong against one step's noise (about -1.5 dB in 220 Hz) let a gap open
// at the newest step end its character at once. In a weaker signal a mark within that gap
// takes the hold-back to show, so the gap waits like any other segment.
constexpr double EARLY_STRENGTH = 1.75;
// The slicer's half window, as a share of the dot and in steps.
constexpr double HALF_WINDOW_DOTS = 0.35;
constexpr int MAX_HALF_WINDOW = 12;
// Work each block may do (units of WorkBudget, a few tenths of a millisecond each): a
// re-decode of the kept steps goes on over the blocks after it, and they wait meanwhile.
// Sixteen keep a block of the window's tick within a few milliseconds.
constexpr std::int64_t BLOCK_UNITS = 16;
// Steps of a pass over the kept steps per unit; a whole pass of the mixer over the kept
// baseband, the offset's refinement and the scorer's warm-up in units.
constexpr std::int64_t UNIT_STEPS = 256;
constexpr std::int64_t REMIX_UNITS = 2;
constexpr std::int64_t REFINE_UNITS = 6;
constexpr std::int64_t WARM_UP_UNITS = 4;
// Blocks waiting at most this long are stored without growing their storage (2 s).
constexpr std::size_t WAITING_SAMPLES = 2 * static_cast<std::size_t>(RATE);
constexpr std::size_t WAITING = 64;

} // namespace

PreciseCoordinator::PreciseCoordinator(int wpm, bool auto_speed, double carrier_hz,
                                       const TuningBand &band)
    : _asked{wpm, auto_speed, normalize_frequency(carrier_hz, band)}, _wpm(wpm), _auto(auto_speed),
      _band(band), _receive_hz(_asked.carrier_hz), _front(_receive_hz), _timing(STEP_S),
      _viterbi(StepRing::CAPACITY), _fft(std::make_unique<RealFft>(FFT_SIZE)) {
    _baseband.reserve(512);
    _discarded.reserve(256);
    _learn = [this](const Segment &segment) {
        _timing.learn(segment);
        _grid.record_edge(_steps, segment.start, is_mark(segment.kind), _scored, _timing);
        _take_grid_unit();
        _scorer.learn(segment, _timing);
    };
    _refine_y.reserve(REFINE_STEPS);
    _refine_marked.reserve(REFINE_STEPS);
    _waiting.reserve(WAITING);
    _waiting_samples.reserve(WAITING_SAMPLES);
    _reset();
}

PreciseCoordinator::~PreciseCoordinator() = default;

// What waits is dropped with the signal: the text of blocks not yet read is no longer wanted.
void PreciseCoordinator::reset() {
    _drop_waiting();
    _out.clear();
    _apply_settings(_asked.wpm, _asked.auto_speed);
    _receive_hz = _asked.carrier_hz;
    _reset();
}

void PreciseCoordinator::_drop_waiting() {
    _work = Work();
    _budget.forget();
    _waiting.clear();
    _waiting_samples.clear();
    _next_waiting = 0;
}

void PreciseCoordinator::_reset() {
    if (_front.carrier() != _receive_hz) {
        _front.set_carrier(_receive_hz);
    }
    _front.reset();
    _finder.reset();
    _silent_samples = 0;
    _timing.set_adaptive(_auto);
    _timing.reset(WPM_DOT_S / std::max(1, _wpm));
    _history.reset();
    _segments.reset();
    _text = _given = TextCursor{};
    _unlock();
}

void PreciseCoordinator::_unlock() {
    _squelch.close();
    _release.drop();
    // Text held and dropped is read again by a later lock on the same steps (the kept
    // baseband reaches back far enough): a weak station's first lock may time out unproven.
    if (_text.end != _given.end) {
        _text = _given;
        _segments.rewind(_given.end);
    }
    // A word space dropped with the held text was never given out.
    _text.since_space = _given.since_space;
    _phase = Phase::Closed;
    _mixer.tune(_receive_offset_hz());
    _viterbi.start(0);
    _segments.clear_character();
    _slot_mode = false;
}

void PreciseCoordinator::settings(int wpm, bool auto_speed) {
    if (wpm == _asked.wpm && auto_speed == _asked.auto_speed) {
        return;
    }
    _asked.wpm = wpm;
    _asked.auto_speed = auto_speed;
    if (_busy()) {
        _waiting.push_back({.kind = Waiting::Kind::Settings, .wpm = wpm, .auto_speed = auto_speed});
    } else {
        _apply_settings(wpm, auto_speed);
    }
}

void PreciseCoordinator::_apply_settings(int wpm, bool auto_speed) {
    const bool changed = wpm != _wpm || auto_speed != _auto;
    _wpm = wpm;
    _auto = auto_speed;
    if (!changed) {
        return;
    }
    _timing.set_adaptive(auto_speed);
    if (!auto_speed) {
        _timing.reset(WPM_DOT_S / std::max(1, wpm));
    }
}

// A retune of a few hertz (the listener nudging the frequency) keeps the decoding: the baseband
// stays where it was, the carrier followed stays followed, and only where the squelch looks for
// a weak station moves. A larger one starts afresh on the new frequency.
void PreciseCoordinator::set_carrier(double carrier_hz) {
    const double hz = normalize_frequency(carrier_hz, _band);
    if (hz == _asked.carrier_hz) {
        return;
    }
    _asked.carrier_hz = hz;
    if (_busy()) {
        _waiting.push_back({.kind = Waiting::Kind::Carrier, .carrier_hz = hz});
    } else {
        _apply_carrier(hz);
    }
}

void PreciseCoordinator::_apply_carrier(double hz) {
    if (hz == _receive_hz) {
        return;
    }
    _receive_hz = hz;
    if (std::abs(hz - _front.carrier()) > FOLLOWED_RETUNE_HZ) {
        _reset();
    }
}

// Decoding thread: a block waits in line while an earlier one's work is unfinished.
std::string PreciseCoordinator::feed(std::span<const float> samples, double gain) {
    if (samples.empty()) {
        return {};
    }
    const WorkBudget::Use frames(_budget);
    _budget.grant(BLOCK_UNITS);
    if (_busy()) {
        _waiting.push_back({.kind = Waiting::Kind::Block,
                            .first = _waiting_samples.size(),
                            .size = samples.size(),
                            .gain = gain});
        _waiting_samples.insert(_waiting_samples.end(), samples.begin(), samples.end());
    } else {
        _read_block(samples, gain);
    }
    _run_waiting();
    return std::exchange(_out, std::string());
}

void PreciseCoordinator::_read_block(std::span<const float> samples, double gain) {
    _budget.charge(1);
    _baseband.clear();
    _front.process(samples, gain, _baseband);
    _work = _after_block(static_cast<double>(samples.size()) / RATE, _squelch.locked());
    _budget.run(_work);
}

// Goes on with the unfinished work, then with what waited for it, while the block's budget
// lasts.
void PreciseCoordinator::_run_waiting() {
    while (!_budget.spent()) {
        if (!_work.done()) {
            _budget.run(_work);
            continue;
        }
        if (_next_waiting == _waiting.size()) {
            break;
        }
        const Waiting waiting = _waiting[_next_waiting++];
        switch (waiting.kind) {
        case Waiting::Kind::Block:
            _read_block({_waiting_samples.data() + waiting.first, waiting.size}, waiting.gain);
            break;
        case Waiting::Kind::Settings:
            _apply_settings(waiting.wpm, waiting.auto_speed);
            break;
        case Waiting::Kind::Carrier:
            _apply_carrier(waiting.carrier_hz);
            break;
        }
    }
    if (!_busy()) {
        _waiting.clear();
        _waiting_samples.clear();
        _next_waiting = 0;
    }
}

Work PreciseCoordinator::_after_block(double block_s, bool locked) {
    for (std::complex<float> z : _baseband) {
        _history.push(z);
        _after_silence(z, locked);
        _finder.push(z);
        if (locked) {
            const double used_hz = _mixer.offset_hz();
            if (const auto y = _mixer.push(z)) {
                _steps.append(*y, used_hz);
            }
        }
    }
    if (locked) {
        co_await _advance();
        co_await _settle_speed();
        co_await _follow_frequency(_out);
        _commit(_out);
    }
    co_await _watch_squelch(block_s, _out);
}

// Digital silence (an unconnected input, a muted mixer) is no band to search: its spectra in
// the keying finder's average made the first seconds of the noise and the station after it
// look keyed beside the carrier, and a +20 dB station was locked 12 Hz off ("TTT TTT TT T").
// The band is searched afresh from where the input begins again.
void PreciseCoordinator::_after_silence(std::complex<float> z, bool locked) {
    if (z == std::complex<float>(0.0F, 0.0F)) {
        ++_silent_samples;
        return;
    }
    if (_silent_samples >= SILENCE_SAMPLES && !locked) {
        _finder.reset();
    }
    _silent_samples = 0;
}

PreciseDecoder::Statistics PreciseCoordinator::statistics() const noexcept {
    return {.locked = _squelch.locked(),
            .offset_hz = _mixer.offset_hz() - _receive_offset_hz(),
            .machine_keying = _slot_mode,
            .speed_wpm = WPM_DOT_S / _timing.dot_s(),
            .learning = _phase == Phase::Learning};
}

std::string PreciseCoordinator::finish() {
    const WorkBudget::Use frames(_budget);
    _budget.unlimited();
    _run_waiting();
    _work = _finish();
    _budget.run(_work);
    _reset();
    return std::exchange(_out, std::string());
}

Work PreciseCoordinator::_finish() {
    std::string &out = _out;
    // A transmission too short for the squelch to judge gets one look at the receive frequency:
    // its text counts only if the coherent energy proves a carrier.
    const bool last_look =
        !_squelch.locked() && _history.end() >= MIN_LAST_LOOK && _history.end() <= MAX_LAST_LOOK;
    if (last_look) {
        _squelch.open(false);
        co_await _lock(_receive_offset_hz(), out);
    }
    if (_squelch.locked()) {
        _final = true;
        if (_phase == Phase::Learning) {
            _phase = _squelch.confirmed() ? Phase::Giving : Phase::Tentative;
        }
        co_await _advance();
        _commit(out);
        if (!_slot_mode) {
            _segments.flush(_text, _release.target(_squelch.confirmed(), out));
        }
        if (!_squelch.confirmed() && last_look && _proven(_scored)) {
            _give_held(out);
        }
        _final = false;
    }
}

// Slices the steps of the kept baseband again from its start, rebuilt from the baseband. With
// `remix` (a new offset) they are mixed at the current offset; without, along the line that
// best fits the offsets the carrier follower mixed them at, so that a tone that drifted is read
// again as it drifted, and a steady one at the offset the follower settled on (its own path
// wanders by the noise of what it measures).
Work PreciseCoordinator::_restart_steps(bool remix) {
    std::int64_t n0 = _history.kept_from();
    n0 += (STEP_SAMPLES - n0 % STEP_SAMPLES) % STEP_SAMPLES;
    const std::int64_t k0 = n0 / STEP_SAMPLES;
    const bool followed = !remix && k0 >= _steps.first() && _steps.end() - k0 >= FIT_STEPS &&
                          _steps.end() * STEP_SAMPLES + STEP_SAMPLES > _history.end();
    double rate_hz_per_s = 0.0;
    double offset_hz = _mixer.offset_hz();
    if (followed) {
        // Least squares of the offset over the step number, centred on the steps' middle.
        const auto n = static_cast<double>(_steps.end() - k0);
        const double mid = 0.5 * static_cast<double>(k0 + _steps.end() - 1);
        double mean = 0.0;
        for (std::int64_t k = k0; k < _steps.end(); ++k) {
            mean += static_cast<double>(_steps[k].offset_hz);
        }
        mean /= n;
        double sxy = 0.0;
        double sxx = 0.0;
        for (std::int64_t k = k0; k < _steps.end(); ++k) {
            const double x = static_cast<double>(k) - mid;
            sxy += x * (static_cast<double>(_steps[k].offset_hz) - mean);
            sxx += x * x;
        }
        const double per_step = sxx > 0.0 ? sxy / sxx : 0.0;
        rate_hz_per_s = per_step / STEP_S;
        offset_hz = mean + per_step * (static_cast<double>(k0) - mid);
    }
    _mixer.tune(offset_hz, rate_hz_per_s);
    _mixer.restart();
    _steps.restart(k0);
    for (std::int64_t n = n0; n < _history.end(); ++n) {
        const double used_hz = _mixer.offset_hz();
        if (const auto y = _mixer.push(_history[n])) {
            _steps.append(*y, used_hz);
        }
    }
    co_await _budget.spend(REMIX_UNITS);
    _sliced = _tracked = _scored = _steps.first();
    _slicer.restart(_steps, _half_window());
    _scorer.restart(_steps);
    _follower.restart(_steps.first(), rate_hz_per_s);
    _slot_mode = false;
    const int h = _half_window();
    while (_sliced + h < _steps.end()) {
        _slicer.slice(_steps, _sliced++, h);
        if (_sliced % UNIT_STEPS == 0) {
            co_await _budget.spend(1);
        }
    }
}

// The squelch has opened (sure or tentative): decodes the kept baseband on the carrier, from
// where the keying began, or from step `from` on (another sender took over there).
Work PreciseCoordinator::_lock(double offset_hz, std::string &out, std::int64_t from) {
    _locked_at = _steps.end();
    // Whatever was read before (another transmission, another sender) ends a word.
    const bool giving = _squelch.confirmed() && _phase != Phase::Paused;
    _text.space(_release.target(giving, out));
    if (giving) {
        _given = _text;
    }
    _mixer.tune(offset_hz);
    _history.set_from(std::max<std::int64_t>(from, 0) * STEP_SAMPLES);
    co_await _restart_steps(true);
    // Refine the offset from the rough marks of the last seconds (the keying the squelch saw;
    // before it there may be only noise), then cut the steps again on the exact carrier and
    // decode from where the keying began.
    _refine_y.clear();
    _refine_marked.clear();
    for (std::int64_t k = std::max(_steps.first(), _sliced - REFINE_STEPS); k < _sliced; ++k) {
        _refine_y.push_back(_steps[k].y);
        _refine_marked.push_back(_steps[k].marked);
    }
    _mixer.tune(_mixer.offset_hz() +
                refine_offset(_refine_y, _refine_marked, 1.0 / STEP_S, REFINE_SPAN_HZ, *_fft));
    co_await _budget.spend(REFINE_UNITS);
    co_await _restart_steps(true);
    while (_tracked + PHASE_AHEAD < _sliced) {
        _tracker.track(_steps, _tracked++, _sliced - 1, _scorer.sigma(), _slicer.step_snr());
        if (_tracked % UNIT_STEPS == 0) {
            co_await _budget.spend(1);
        }
    }
    _from_keying_start = from < 0;
    if (_from_keying_start) {
        _history.set_from(_keying_start() * STEP_SAMPLES);
    }
    bool machine = false;
    co_await _start_decoding(machine);
    // A fit to a handful of elements can mistake the unit (three dots for one dash): until
    // enough have been seen nothing is committed, and then all is decoded again. A hand's
    // timing learnt from the seconds the squelch needed is rough too (wide spreads, a unit
    // off by a few percent): read with it, the first words (a dot-dense header) ran their
    // dots together, so they wait for ten seconds more to learn from. A machine's grid tells
    // its unit outright.
    const bool learning =
        _auto && (_slicer.marks().size() < SURE_MARKS || !_keyed_from_start() || !machine);
    _phase = learning ? Phase::Learning : _squelch.confirmed() ? Phase::Giving : Phase::Tentative;
    _learning_until = _steps.end() + (machine ? PROVISIONAL_STEPS : SETTLE_STEPS);
    _commit(out);
}

// The first kept step of the keying that goes on to the newest steps. Going back from the
// newest in 4 s windows, each adds its in-phase variance above the noise's (in spreads) less a
// threshold: keying adds, noise or a steady carrier before the station began takes away. The
// start is where that sum peaks (a weak window inside the keying does not end it), less
// half a window. The phase the noise steps are turned on is their own, so noise stands a
// spread or two above zero: against a strong station the threshold is a share of its best
// window, or a minute of noise before it added up to more than the threshold took away and was
// read as a run of letters.
std::int64_t PreciseCoordinator::_keying_start() {
    double strongest = 0.0;
    for (std::int64_t b = _tracked - 1; b - START_WINDOW + 1 >= _steps.first(); b -= START_WINDOW) {
        strongest = std::max(strongest, keying_z(_steps, b - START_WINDOW + 1, b));
    }
    const double threshold = std::max(START_Z, START_SHARE * strongest);
    double sum = 0.0;
    double best = 0.0;
    std::int64_t start = _steps.first();
    for (std::int64_t b = _tracked - 1; b - START_WINDOW + 1 >= _steps.first(); b -= START_WINDOW) {
        sum += keying_z(_steps, b - START_WINDOW + 1, b) - threshold;
        if (sum > best) {
            best = sum;
            start = b - START_WINDOW + 1;
        }
    }
    if (best <= 0.0 || start - START_WINDOW < _steps.first()) {
        return _steps.first(); // keyed throughout, or too weak to tell: all of it
    }
    return start - START_WINDOW / 2;
}

// Whether the oldest kept steps hold keying. When the squelch opens a second or a few into a
// station that began after a wait, the kept steps reach back into noise that the keying's
// start cannot yet be told from; the rough marks the noise gave would make a speed fitted on a
// second or two of keying look sure (once at half the speed, which it never left).
bool PreciseCoordinator::_keyed_from_start() const {
    const std::int64_t first = _steps.first();
    const std::int64_t seen = _tracked - first;
    const std::int64_t window = seen >= START_WINDOW ? START_WINDOW : KEYED_STEPS;
    return seen >= window && keying_z(_steps, first, first + window - 1) >= KEYED_Z;
}

// Decodes the kept baseband from its start with the speed fitted to it. True when a keying
// machine's grid gave the unit.
Work PreciseCoordinator::_start_decoding(bool &grid_gave_unit) {
    grid_gave_unit = false;
    co_await _restart_steps(false);
    if (_auto && _timing.bootstrap(_slicer.marks(), _slicer.gaps())) {
        co_await _restart_steps(false); // the slicer's window follows the dot
    }
    _viterbi.start(_steps.first());
    // What was printed before (an earlier lock on the same recording) is not printed again.
    _segments.start(_steps.first());
    co_await _advance();
    _reading_from = _scored;
    if (!_auto) {
        co_return;
    }
    const int window = _half_window();
    co_await _choose_speed(grid_gave_unit);
    if (_half_window() != window) {
        // The speed chosen is not the rough fit the steps were sliced for (a tuning carrier
        // among them drew the fit to a crawl, and the dots, sliced over windows as long as
        // dashes, were taken for gaps and turned the carrier's phase): sliced again for it.
        co_await _restart_steps(false);
        _viterbi.start(_steps.first());
        co_await _advance();
        co_await _learn_timing();
    }
}

// The speed fitted to the rough lengths is settled by the sequence decoder; a keying machine's
// grid, where one stands out, tells the unit outright (true when it did).
Work PreciseCoordinator::_choose_speed(bool &grid_gave_unit) {
    const double fitted = _timing.dot_s();
    const SlotGrid machine = _grid.machine_unit(_steps, _scored, _scorer.sigma(), fitted);
    // The last ten seconds are enough to tell the speeds apart.
    const std::int64_t from = std::max(_steps.first(), _scored - CHOOSE_STEPS);
    if (machine.period > 0.0) {
        // A grid found round a rough fit that took a multiple of the unit is that multiple's:
        // the sequence decoder must agree with it.
        const double unit = machine.period * STEP_S;
        double chosen = unit;
        co_await _speed.choose(_steps, from, _scored, unit, _budget, chosen);
        const bool agrees = std::abs(chosen / unit - 1.0) < MACHINE_AGREES;
        _timing.reset(agrees ? unit : chosen);
        co_await _learn_timing();
        grid_gave_unit = agrees;
        co_return;
    }
    double chosen = fitted;
    co_await _speed.choose(_steps, from, _scored, fitted, _budget, chosen);
    _timing.reset(chosen);
    co_await _learn_timing();
    grid_gave_unit = false;
}

// The keying grid held proposes its unit: the sender's timing follows it.
void PreciseCoordinator::_take_grid_unit() {
    if (const std::optional<double> unit_s = _grid.take_proposed_unit()) {
        _timing.set_unit(*unit_s);
    }
}

// Learns the sender's timing (and keying grid) from a decoding of the kept steps at the dot
// set, then decodes the same steps again with it.
Work PreciseCoordinator::_learn_timing() {
    _grid.restart(_steps.first());
    for (int pass = 0; pass < 2; ++pass) {
        _viterbi.start(_steps.first());
        for (std::int64_t k = _steps.first(); k < _scored; ++k) {
            _viterbi.push(static_cast<double>(_steps[k].llr), _timing,
                          _grid.boundary_prior(k, _timing));
            if ((k + 1) % UNIT_STEPS == 0) {
                co_await _budget.spend(1);
            }
        }
        if (pass == 1) {
            break;
        }
        _viterbi.best_path(_timing, _steps.first() - 1, _path);
        // The first segment is cut by the start of the steps and teaches nothing, unless it
        // is a steady carrier (the end of a tuning carrier): the gap after that is no space.
        if (!_path.segments.empty() &&
            _timing.by_length(_path.segments.front()).kind == Element::LongMark) {
            _timing.learn(_path.segments.front());
        }
        for (std::size_t i = 1; i + 1 < _path.segments.size(); ++i) {
            _timing.learn(_path.segments[i]);
            _grid.record_edge(_steps, _path.segments[i].start, is_mark(_path.segments[i].kind),
                              _scored, _timing);
            _take_grid_unit();
        }
    }
}

Work PreciseCoordinator::_settle_speed() {
    if (_phase != Phase::Learning) {
        co_return;
    }
    const bool enough = _slicer.marks().size() >= SURE_MARKS && _sliced >= _learning_until;
    if (enough || _sliced >= _learning_until + 2 * PROVISIONAL_STEPS) {
        _phase = _squelch.confirmed() ? Phase::Giving : Phase::Tentative;
        if (_from_keying_start) {
            // A clear station opens the squelch within a second of its first mark, too soon
            // for the steps to tell where its keying began: taken from the start of the kept
            // baseband, a minute of noise before it was read as a run of letters. Ten seconds
            // of keying tell.
            _history.set_from(std::max(_keying_start(), _steps.first()) * STEP_SAMPLES);
        }
        bool grid_gave_unit = false;
        co_await _start_decoding(grid_gave_unit);
    }
}

// Each stage runs as far as its look-ahead allows; at the end of the stream (`_final`) the
// look-ahead shrinks to what there is.
// A pass over many kept steps spends the budget as it goes.
Work PreciseCoordinator::_advance() {
    const int h = _final ? 0 : _half_window();
    const int window = _half_window();
    while (_sliced + h < _steps.end()) {
        _slicer.slice(_steps, _sliced++, window);
        if (_sliced % UNIT_STEPS == 0) {
            co_await _budget.spend(1);
        }
    }
    const std::int64_t phase_ahead = _final ? 0 : PHASE_AHEAD;
    while (_tracked + phase_ahead < _sliced) {
        _tracker.track(_steps, _tracked++, _sliced - 1, _scorer.sigma(), _slicer.step_snr());
        if (_tracked % UNIT_STEPS == 0) {
            co_await _budget.spend(1);
        }
    }
    if (_scored == _steps.first() && _scorer.fresh()) {
        // A fresh start over kept steps: learn the level they reach before judging the first.
        _scorer.warm_up(_steps, _tracked);
        co_await _budget.spend(WARM_UP_UNITS);
    }
    const std::int64_t level_ahead = _final ? 0 : LEVEL_AHEAD;
    while (_scored + level_ahead < _tracked) {
        const std::int64_t k = _scored++;
        const double llr = _scorer.score(_steps, k, _tracked);
        _viterbi.push(llr, _timing, _grid.boundary_prior(k, _timing));
        if (_scored % UNIT_STEPS == 0) {
            co_await _budget.spend(1);
        }
    }
}

// Where the latest pause of the key (no rough mark for SENDER_PAUSE_WORDS word spaces) within
// the last PAUSE_SEEN_STEPS before step `end` ends, or -1 if there is none. (A fixed 1.5 s
// missed the pause before a contact's reply a little shorter than that, and the faster reply
// was read with the first sender's timing: "SAQ5HH5S5555HH".)
std::int64_t PreciseCoordinator::_pause_before(std::int64_t end) const {
    const std::int64_t pause =
        std::max(MIN_SENDER_PAUSE_STEPS,
                 static_cast<std::int64_t>(
                     std::llround(SENDER_PAUSE_WORDS * _timing.mean_s(Element::WordGap) / STEP_S)));
    std::int64_t run = 0;
    for (std::int64_t k = end - 1; k >= std::max(_steps.first(), end - PAUSE_SEEN_STEPS); --k) {
        run = _steps[k].marked == 0 ? run + 1 : 0;
        if (run >= pause) {
            // The pause's end: the first mark after it.
            std::int64_t j = k + run;
            while (j < end && _steps[j].marked == 0) {
                ++j;
            }
            return j;
        }
    }
    return -1;
}

// Mixes the steps from `from` on again at `offset_hz` and reads them with the timing as it is.
Work PreciseCoordinator::_reread(double offset_hz, std::int64_t from) {
    _mixer.tune(offset_hz);
    _history.set_from(from * STEP_SAMPLES);
    co_await _restart_steps(true);
    _viterbi.start(_steps.first());
    _segments.start(_steps.first());
    co_await _advance();
}

// A frequency-locked loop: the carrier's phase half a second apart tells the residual offset.
// A jump to a new pitch is another sender (a contact's reply): its speed, weight and level are
// its own, and its first marks were mixed at the old pitch, so it is read afresh from where
// the text read so far ends, as a new lock would read it.
Work PreciseCoordinator::_follow_frequency(std::string &out) {
    if (const auto correction =
            _follower.correction(_steps, _sliced - 1, _scorer.sigma(), _slicer.step_snr())) {
        if (correction->jump) {
            const double offset_hz = _mixer.offset_hz() + correction->offset_hz;
            const std::int64_t from = std::max(_text.end, _steps.first());
            // Another sender begins after a pause of the key: read from there as a new lock
            // reads, its speed chosen anew. Within a transmission (a tone that wanders,
            // flutters or fades) only the steps not yet read are mixed again at the new pitch:
            // every new lock waits ten seconds for its timing, and a contact's fluttering
            // senders lost their text so, lock after lock.
            const std::int64_t pause_end = _pause_before(_sliced);
            if (_phase != Phase::Learning && pause_end >= 0 &&
                _steps.end() - _locked_at >= NEW_SENDER_STEPS) {
                co_await _lock(offset_hz, out, std::max(from, pause_end));
            } else {
                co_await _reread(offset_hz, from);
            }
            co_return;
        }
        _mixer.tune(_mixer.offset_hz() + correction->offset_hz, correction->rate_hz_per_s);
    }
}

Work PreciseCoordinator::_watch_squelch(double block_s, std::string &out) {
    // Only a tentative opening needs the proof.
    const bool tentative = _squelch.state() == SquelchState::Tentative;
    const double offset_hz = _mixer.offset_hz();
    const Squelch::Evidence evidence{.block_s = block_s,
                                     .best_z = _finder.best_z(),
                                     .best_offset_hz = _finder.best_offset_hz(),
                                     .receive_z = _finder.z_at(_receive_offset_hz()),
                                     .receive_offset_hz = _receive_offset_hz(),
                                     .best_recent_z = _finder.best_recent_z(),
                                     .best_recent_offset_hz = _finder.best_recent_offset_hz(),
                                     .receive_recent_z = _finder.recent_z_at(_receive_offset_hz()),
                                     .offset_hz = offset_hz,
                                     .here_z = _finder.z_at(offset_hz),
                                     .here_recent_z = _finder.recent_z_at(offset_hz),
                                     .paused = _phase == Phase::Paused,
                                     .machine = _grid.from_evidence(),
                                     .proven = tentative && _proven(_steps.first())};
    const SquelchVerdict verdict = _squelch.watch(evidence);
    if (verdict.confirm) {
        _give_held(out);
        if (_phase == Phase::Tentative) {
            _phase = Phase::Giving;
        }
    }
    switch (verdict.change) {
    case SquelchVerdict::Change::None:
        break;
    case SquelchVerdict::Change::Open:
        co_await _lock(verdict.offset_hz, out);
        break;
    case SquelchVerdict::Change::Relock:
        _unlock();
        _squelch.open(true);
        co_await _lock(verdict.offset_hz, out);
        break;
    case SquelchVerdict::Change::Close:
        _unlock();
        break;
    }
}

// Keying shows as in-phase variance beyond the noise's (which the quadrature part measures),
// counted in its own scatter over the steps since `since`, or the last ten seconds if longer.
// Its proof grows with the root of the steps: a weak station's whole keying proves what ten
// seconds of it cannot. A steady line at the carrier's frequency (a mains harmonic) moves the
// in-phase mean, not its variance, so it proves nothing.
bool PreciseCoordinator::_proven(std::int64_t since) {
    const std::int64_t b = _scored - 1;
    const std::int64_t a = std::max(_steps.first(), std::min(since, b - PROOF_STEPS));
    return b >= _steps.first() && keying_z(_steps, a, b) >= Z_PROOF;
}

// While the slots give the text the segments only keep the grid honest and teach the timing:
// held back, they would only tell it later.
bool PreciseCoordinator::_open_gap_ends() const noexcept {
    return _slot_mode || _scorer.strength() >= EARLY_STRENGTH;
}

int PreciseCoordinator::_hold_steps() const noexcept {
    if (_final) {
        return 0;
    }
    return std::clamp(static_cast<int>(std::lround(HOLD_DOTS * _timing.dot_s() / STEP_S)),
                      MIN_HOLD_STEPS, MAX_HOLD_STEPS);
}

// Shorter than a dot, so that a dot reaches the full mark level and its half-level width is
// its length.
int PreciseCoordinator::_half_window() const noexcept {
    return std::clamp(static_cast<int>(std::lround(HALF_WINDOW_DOTS * _timing.dot_s() / STEP_S)), 1,
                      MAX_HALF_WINDOW);
}

// What is read now goes out, or to the held text: the phase alone tells.
void PreciseCoordinator::_commit(std::string &out) {
    _follow_pause(out);
    const bool give = _phase == Phase::Giving;
    _commit_into(_release.target(give, out));
    _release.trim();
    if (give) {
        _given = _text;
    }
}

void PreciseCoordinator::_give_held(std::string &out) {
    _release.release(out);
    _given = _text;
}

// The squelch stays open for many seconds after a transmission ends, and its noise reads as
// the odd dot now and then. So once the text has paused for a few seconds without keying
// proven at the carrier, what follows is held like a tentative opening's: given out as soon
// as the keying is proven again (on the steps since the last character: a weak station's
// keying gathers its proof), dropped if the squelch closes first.
void PreciseCoordinator::_follow_pause(std::string &out) {
    if (_phase == Phase::Paused) {
        if (_proven(_text.end)) {
            _phase = Phase::Giving;
            _give_held(out);
        }
        return;
    }
    if (_phase != Phase::Giving) {
        return;
    }
    // Only a pause after text of this decoding counts: the wait for a first sure speed, or
    // the noise before the station, is no pause; nor are the seconds a lock holds its text
    // (after a relock, the text given before it ends where the new decoding begins).
    const bool gave_text = _text.end > _steps.first();
    const std::int64_t since = std::max(_text.end, _reading_from);
    // A weak signal's characters come out only after the hold-back: that much is no pause.
    const std::int64_t lag = _open_gap_ends() ? 0 : _hold_steps();
    if (gave_text && _scored - since > PAUSE_STEPS + lag && !_proven(_scored)) {
        _phase = Phase::Paused;
    }
}

void PreciseCoordinator::_commit_into(std::string &out) {
    if (_phase == Phase::Learning || !_viterbi.started() || _viterbi.frontier() < _steps.first()) {
        return;
    }
    // The segment decoder always runs: its key changes tell whether the keying keeps to a
    // grid, and it takes over when it does not.
    _grid.check(_steps, _scored, _scorer.sigma(), _timing);
    _take_grid_unit();
    _switch_mode();
    if (_slot_mode) {
        // The segments are still read (their key changes keep the grid honest), their text
        // is not given out.
        TextCursor shadow = _text;
        _discarded.clear();
        _segments.commit(_viterbi, _timing, _hold_steps(), _open_gap_ends(), _learn, shadow,
                         _discarded);
        _slots.commit(_steps, _scored, _grid, _timing, _final, _text, out);
    } else {
        _segments.commit(_viterbi, _timing, _hold_steps(), _open_gap_ends(), _learn, _text, out);
    }
}

// While the keying keeps to a grid, the text comes from the slot reader. It starts where the
// text given out so far ends and hands back there when the grid is lost.
void PreciseCoordinator::_switch_mode() {
    // Key changes that keep to a grid only guide the segment decoder until the evidence has
    // been searched: a hand's first regular characters can look like one.
    const bool machine = _grid.machine();
    if (machine == _slot_mode) {
        return;
    }
    _slot_mode = machine;
    if (_slot_mode) {
        _slots.start(_grid, _text, _steps.first());
    } else {
        _segments.resume_at(_text.end);
    }
}

} // namespace telmir
