#include "telmir/core/decode/precise/precise_decoder.hpp"

#include "telmir/core/decode/morse.hpp"
#include "telmir/core/decode/precise/grid.hpp"
#include "telmir/core/dsp/fft.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace telmir {

namespace {

constexpr std::size_t FFT_SIZE = 8192; // at least the steps of the kept baseband

// Windows in steps round the step being judged (back, ahead).
constexpr std::int64_t HUM_BACK = 250; // key-up level over the last two seconds
constexpr std::int64_t EDGE = 2;       // steps either side of a mark that may still hold carrier
constexpr std::int64_t PHASE_AHEAD = PhaseTracker::AHEAD;
constexpr int STEP_SAMPLES = StepMixer::STEP_SAMPLES;
constexpr std::int64_t LEVEL_BACK = 125;
constexpr std::int64_t LEVEL_AHEAD = 40;
constexpr std::int64_t LEVEL_EVERY = 16;
constexpr std::size_t LEVEL_MEMORY = 160; // 20 s of levels, one per LEVEL_EVERY steps
constexpr double REF_SHARE = 0.8;
constexpr double SURE_LEVEL = 4.0;
constexpr double STEADY_LEVEL = 8.0; // below this, the short window's level is too rough
constexpr std::int64_t LONG_LEVEL_BACK = 600;
// Share of the mark level that rough key-up steps may hold through misjudged edges.
constexpr double LEAK_SHARE = 0.15;
// Keying grid: edges kept and needed, their rms scatter (in periods) to take the grid on and
// to let it go, an edge's spread round the grid in steps, and the cap on its log-prior.
constexpr std::size_t GRID_EDGES = 40;
constexpr std::size_t GRID_MIN_EDGES = 12;
constexpr double GRID_ENTER = 0.16;
constexpr double GRID_LEAVE = 0.22;
constexpr double GRID_SPREAD = 0.6;
constexpr double GRID_CAP = 4.0;
constexpr double GRID_OUTLIER = 0.3;
// The grid found from the in-phase evidence (see SlotGrid): how often and over how many steps
// it is fitted, the steps it needs, and the contrast and sharpness to take it on and let it go.
constexpr std::int64_t GRID_EVERY = 625;
constexpr std::int64_t GRID_SPAN = 1875;
constexpr std::int64_t GRID_MIN_SPAN = 750;
constexpr double GRID_CONTRAST_ON = 6.0;
constexpr double GRID_CONTRAST_OFF = 4.0;
// How sharply the evidence falls into whole units (SlotGrid::sharpness), to take a grid on and
// to keep it. A machine's random text loses a quarter of its unit energy or more on the worst
// alignment (short texts of few letters less) and stays above 0.16 while the grid is held. A
// steady hand reaches 0.2 to 0.26 over a few regular characters (a header of V's) and falls
// below 0.14 within seconds, as its stretched spaces and drifting pace shift the grid. Between
// GRID_STEADY and GRID_CLEAR the sharpness is measured well enough to ask for a machine's; from
// GRID_CLEAR on the key changes are placed well enough to show the grid themselves (a machine's
// lie within 0.06 units of it, a steady hand's scatter by 0.1 and more).
constexpr double GRID_SHARP_ON = 0.2;
constexpr double GRID_SHARP_STEADY_ON = 0.24;
constexpr double GRID_SHARP_CLEAR_ON = 0.19;
constexpr double GRID_SHARP_OFF = 0.14;
constexpr double GRID_STEADY = 11.0;
constexpr double GRID_CLEAR = 45.0;
constexpr double GRID_EDGES_ON = 0.075; // rms scatter of the key changes, in units
constexpr double GRID_EDGES_OFF = 0.11;
// Slots held back before their characters are given out.
constexpr double HOLD_S = 2.6;
constexpr long MAX_HOLD_SLOTS = 40;

// The proof that keeps a tentative opening.
constexpr double Z_PROOF = 6.0;
constexpr std::int64_t PROOF_STEPS = 1250;
constexpr std::size_t MAX_PENDING = 2000;
// On locking: the offset is refined on the last 16 s, and the keying is traced back in 4 s
// windows while its in-phase variance stands this many spreads above the noise's.
constexpr std::int64_t REFINE_STEPS = 2000;
constexpr std::int64_t START_WINDOW = 500;
constexpr double REFINE_SPAN_HZ = 6.0;
constexpr double START_Z = 1.0;
// Recordings the squelch may have been too short to judge, in baseband samples: 1 to 10 s.
constexpr std::int64_t MIN_LAST_LOOK = 500;
constexpr std::int64_t MAX_LAST_LOOK = 5000;

// Step noise model: mostly Gaussian, with a small share of much wider errors.
constexpr double OUTLIER_SHARE = 0.01;
constexpr double OUTLIER_WIDTH = 8.0;
constexpr double IMPULSE_Q = 4.5; // quadrature beyond this many sigmas: not a clean step
constexpr double MAX_LLR = 20.0;
constexpr double NOISE_FLOOR = 0.01; // of the mark level (-40 dB)
constexpr std::size_t SURE_MARKS = 25;
constexpr std::int64_t CHOOSE_STEPS = 1250;
constexpr double MIN_DOT_S = 0.025;             // 48 WPM
constexpr double MAX_DOT_S = 0.3;               // 4 WPM
constexpr std::int64_t PROVISIONAL_STEPS = 625; // 5 s

double log_mixture(double u) {
    const double core = (1.0 - OUTLIER_SHARE) * std::exp(-0.5 * u * u);
    const double tail =
        OUTLIER_SHARE / OUTLIER_WIDTH * std::exp(-0.5 * u * u / (OUTLIER_WIDTH * OUTLIER_WIDTH));
    return std::log(core + tail);
}

} // namespace

PreciseDecoder::PreciseDecoder(int wpm, bool auto_speed, double carrier_hz)
    : _wpm(wpm), _auto(auto_speed), _front(normalize_frequency(carrier_hz)), _timing(STEP_S),
      _viterbi(StepRing::CAPACITY), _trial(StepRing::CAPACITY),
      _fft(std::make_unique<RealFft>(FFT_SIZE)) {
    _baseband.reserve(512);
    _refine_y.reserve(REFINE_STEPS);
    _refine_marked.reserve(REFINE_STEPS);
    reset();
}

PreciseDecoder::~PreciseDecoder() = default;

void PreciseDecoder::reset() {
    _front.reset();
    _finder.reset();
    _timing.set_adaptive(_auto);
    _timing.reset(1.2 / std::max(1, _wpm));
    _history.reset();
    _committed = -1;
    _committed_mark = false;
    _since_space = false;
    _text_end = _last_mark_end = 0;
    _unlock();
}

void PreciseDecoder::_unlock() {
    _squelch.close();
    _pending.clear();
    _provisional = false;
    _mixer.tune(0.0);
    _viterbi.start(0);
    _symbol.clear();
    _slot_mode = false;
}

void PreciseDecoder::settings(int wpm, bool auto_speed) {
    const bool changed = wpm != _wpm || auto_speed != _auto;
    _wpm = wpm;
    _auto = auto_speed;
    if (!changed) {
        return;
    }
    _timing.set_adaptive(auto_speed);
    if (!auto_speed) {
        _timing.reset(1.2 / std::max(1, wpm));
    }
}

void PreciseDecoder::set_carrier(double carrier_hz) {
    const double hz = normalize_frequency(carrier_hz);
    if (hz == _front.carrier()) {
        return;
    }
    _front.set_carrier(hz);
    reset();
}

std::string PreciseDecoder::feed(std::span<const float> samples, double gain) {
    std::string out;
    if (samples.empty()) {
        return out;
    }
    _baseband.clear();
    _front.process(samples, gain, _baseband);
    const bool locked = _squelch.locked();
    for (std::complex<float> z : _baseband) {
        _history.push(z);
        _finder.push(z);
        if (locked) {
            if (const auto y = _mixer.push(z)) {
                _steps.append(*y);
            }
        }
    }
    if (locked) {
        _advance();
        _settle_speed();
        _follow_frequency();
        _commit(out);
    }
    _watch_squelch(static_cast<double>(samples.size()) / RATE, out);
    return out;
}

std::string PreciseDecoder::finish() {
    std::string out;
    // A transmission too short for the squelch to judge gets one look at the receive frequency:
    // its text counts only if the coherent energy proves a carrier.
    const bool last_look =
        !_squelch.locked() && _history.end() >= MIN_LAST_LOOK && _history.end() <= MAX_LAST_LOOK;
    if (last_look) {
        _squelch.open(false);
        _lock(0.0, out);
    }
    if (_squelch.locked()) {
        _final = true;
        _provisional = false;
        _advance();
        _commit(out);
        if (!_slot_mode) {
            _flush(_squelch.confirmed() ? out : _pending);
        }
        if (!_squelch.confirmed() && last_look && _proven()) {
            out += _pending;
        }
        _final = false;
    }
    reset();
    return out;
}

// Rebuilds the steps from the kept baseband at the current offset and slices them again.
void PreciseDecoder::_restart_steps() {
    _mixer.tune(_mixer.offset_hz());
    _mixer.restart();
    std::int64_t n0 = _history.kept_from();
    n0 += (STEP_SAMPLES - n0 % STEP_SAMPLES) % STEP_SAMPLES;
    _steps.restart(n0 / STEP_SAMPLES);
    _sliced = _tracked = _scored = _steps.first();
    for (std::int64_t n = n0; n < _history.end(); ++n) {
        if (const auto y = _mixer.push(_history[n])) {
            _steps.append(*y);
        }
    }
    _slicer.restart(_steps);
    _sigma = 0.0;
    _space_level = 0.0;
    _space_at = _steps.first() - 100;
    _levels.clear();
    _level_ref = 0.0;
    _follower.restart(_steps.first());
    _slot_mode = false;
    const int h = _half_window();
    while (_sliced + h < _steps.end()) {
        _slicer.slice(_steps, _sliced++, h);
    }
}

// The squelch has opened (sure or tentative): decodes the kept baseband on the carrier.
void PreciseDecoder::_lock(double offset_hz, std::string &out) {
    _mixer.tune(offset_hz);
    _history.set_from(0);
    _restart_steps();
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
    _restart_steps();
    while (_tracked + PHASE_AHEAD < _sliced) {
        _phase.track(_steps, _tracked++, _sliced - 1, _sigma);
    }
    _history.set_from(_keying_start() * STEP_SAMPLES);
    _start_decoding();
    // A fit to a handful of elements can mistake the unit (three dots for one dash): until
    // enough have been seen nothing is committed, and then all is decoded again.
    _provisional = _auto && _slicer.marks().size() < SURE_MARKS;
    _provisional_until = _steps.end() + PROVISIONAL_STEPS;
    _commit(out);
}

// The first kept step of the keying that goes on to the newest steps. Going back from the
// newest in 4 s windows, each adds its in-phase variance above the noise's (in spreads) less a
// threshold: keying adds, noise or a steady carrier before the station began takes away. The
// start is where that sum peaks (a weak window inside the keying does not end it), less
// half a window.
std::int64_t PreciseDecoder::_keying_start() {
    double sum = 0.0;
    double best = 0.0;
    std::int64_t start = _steps.first();
    for (std::int64_t b = _tracked - 1; b - START_WINDOW + 1 >= _steps.first(); b -= START_WINDOW) {
        sum += _keying_z(b - START_WINDOW + 1, b) - START_Z;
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

// In-phase variance beyond the noise (quadrature) variance over steps a..b, in its scatter.
double PreciseDecoder::_keying_z(std::int64_t a, std::int64_t b) {
    const double n = _steps.window(a, b, &Step::count_clean);
    if (n < 10.0) {
        return 0.0;
    }
    const double mean = _steps.window(a, b, &Step::sum_x) / n;
    const double spread = _steps.window(a, b, &Step::sum_x2) / n - mean * mean;
    const double noise = _steps.window(a, b, &Step::sum_q2) / n;
    return noise > 0.0 ? (spread - noise) * std::sqrt(n) / (2.0 * noise) : 0.0;
}

// Decodes the kept baseband from its start with the speed fitted to it.
void PreciseDecoder::_start_decoding() {
    _restart_steps();
    if (_auto && _timing.bootstrap(_slicer.marks(), _slicer.gaps())) {
        _restart_steps(); // the slicer's window follows the dot
    }
    _viterbi.start(_steps.first());
    // What was printed before (an earlier lock on the same recording) is not printed again.
    if (_committed < _steps.first() - 1) {
        _committed = _steps.first() - 1;
        _committed_mark = false;
        _symbol.clear();
    }
    _advance();
    if (_auto) {
        _choose_speed();
    }
}

// The grid of the kept steps, searched at all speeds within reach of `dot_s`; empty if none
// stands out.
SlotGrid PreciseDecoder::_machine_unit(double dot_s) {
    const std::int64_t a = std::max(_steps.first(), _scored - GRID_SPAN);
    if (_scored - a < GRID_MIN_SPAN || _sigma <= 0.0) {
        return {};
    }
    _fill_grid_prefix(a);
    const double dot = dot_s / STEP_S;
    const SlotGrid fit =
        search_slot_grid(_grid_prefix, _sigma * _sigma, std::max(0.4 * dot, MIN_DOT_S / STEP_S),
                         std::min(2.5 * dot, MAX_DOT_S / STEP_S));
    return _grid_stands(fit, false) ? fit : SlotGrid{};
}

// The rough lengths can fit a multiple or a fraction of the true unit almost as well (three
// dots and a dash in "VVV" look like dashes and a long mark at a third of the speed). The
// sequence decoder settles it: the kept steps are decoded at each candidate and the best
// overall likelihood wins.
void PreciseDecoder::_choose_speed() {
    const double fitted = _timing.dot_s();
    // A keying machine's grid, where one stands out, tells the unit outright.
    const SlotGrid machine = _machine_unit(fitted);
    if (machine.period > 0.0) {
        _timing.reset(machine.period * STEP_S);
        _learn_timing();
        return;
    }
    std::vector<double> candidates = {fitted, fitted / 3.0, fitted * 3.0, fitted / 2.0,
                                      fitted * 2.0};
    for (double dot = MIN_DOT_S; dot <= MAX_DOT_S; dot *= 1.4) {
        candidates.push_back(dot);
    }
    double best_dot = fitted;
    double best_score = -1e300;
    // The last ten seconds are enough to tell the speeds apart.
    const std::int64_t from = std::max(_steps.first(), _scored - CHOOSE_STEPS);
    for (double dot : candidates) {
        if (dot < MIN_DOT_S || dot > MAX_DOT_S) {
            continue;
        }
        _timing.reset(dot);
        _trial.start(from);
        for (std::int64_t k = from; k < _scored; ++k) {
            _trial.push(static_cast<double>(_steps[k].llr), _timing);
        }
        const double score = _trial.score();
        if (score > best_score) {
            best_score = score;
            best_dot = dot;
        }
    }
    _timing.reset(best_dot);
    _learn_timing();
}

// Learns the sender's timing (and keying grid) from a decoding of the kept steps at the dot
// set, then decodes the same steps again with it.
void PreciseDecoder::_learn_timing() {
    _edges.clear();
    _grid = false;
    _energy_grid = false;
    _grid_judged = false;
    _grid_checked = _steps.first() - GRID_EVERY;
    _grid_misses = 0;
    for (int pass = 0; pass < 2; ++pass) {
        _viterbi.start(_steps.first());
        for (std::int64_t k = _steps.first(); k < _scored; ++k) {
            _viterbi.push(static_cast<double>(_steps[k].llr), _timing, _boundary_prior(k));
        }
        if (pass == 1) {
            break;
        }
        _viterbi.best_path(_timing, _steps.first() - 1, _path);
        for (std::size_t i = 1; i + 1 < _path.segments.size(); ++i) {
            _timing.learn(_path.segments[i]);
            _record_edge(_path.segments[i].start, is_mark(_path.segments[i].kind));
        }
    }
}

void PreciseDecoder::_settle_speed() {
    if (!_provisional) {
        return;
    }
    const bool enough = _slicer.marks().size() >= SURE_MARKS && _sliced >= _provisional_until;
    if (enough || _sliced >= _provisional_until + 2 * PROVISIONAL_STEPS) {
        _provisional = false;
        _start_decoding();
    }
}

// Each stage runs as far as its look-ahead allows; at the end of the stream (`_final`) the
// look-ahead shrinks to what there is.
void PreciseDecoder::_advance() {
    const int h = _final ? 0 : _half_window();
    const int window = _half_window();
    while (_sliced + h < _steps.end()) {
        _slicer.slice(_steps, _sliced++, window);
    }
    const std::int64_t phase_ahead = _final ? 0 : PHASE_AHEAD;
    while (_tracked + phase_ahead < _sliced) {
        _phase.track(_steps, _tracked++, _sliced - 1, _sigma);
    }
    if (_scored == _steps.first() && _levels.empty()) {
        // A fresh start over kept steps: learn the level they reach before judging the first.
        for (std::int64_t k = _steps.first(); k + LEVEL_AHEAD < _tracked; k += LEVEL_EVERY) {
            _update_space_level(k);
            double sigma = 0.0;
            double level = 0.0;
            double sure = 0.0;
            if (_local_level(k, sigma, level, sure)) {
                _remember_level(level);
            }
        }
        _space_at = _steps.first() - 100;
    }
    const std::int64_t level_ahead = _final ? 0 : LEVEL_AHEAD;
    while (_scored + level_ahead < _tracked) {
        _score(_scored++);
    }
}

// Noise from the quadrature part, mark level from the in-phase moments (E x^2 - sigma^2 is
// the mark fraction times the level squared), then the step's log-likelihood ratio.
// Noise from the quadrature part, mark level from the in-phase moments about the key-up level
// c: E(x - c)^2 - sigma^2 is the mark fraction times the level squared. No decisions enter, so
// where there is no signal the level falls to about zero instead of following noise peaks.
bool PreciseDecoder::_local_level(std::int64_t k, double &sigma, double &level, double &sure) {
    return _level_over(std::max(_steps.first(), k - LEVEL_BACK),
                       std::min(_tracked - 1, k + LEVEL_AHEAD), sigma, level, sure);
}

bool PreciseDecoder::_level_over(std::int64_t a, std::int64_t b, double &sigma, double &level,
                                 double &sure) {
    if (b < a) {
        return false;
    }
    const double n = _steps.window(a, b, &Step::count_clean);
    if (n < 10.0) {
        return false;
    }
    const double variance = _steps.window(a, b, &Step::sum_q2) / n;
    const double c = _space_level;
    const double second = _steps.window(a, b, &Step::sum_x2) / n -
                          2.0 * c * _steps.window(a, b, &Step::sum_x) / n + c * c;
    sigma = std::sqrt(variance);
    level = std::sqrt(std::max(0.0, second - variance) / _mark_fraction);
    // How far the excess stands above its own scatter (about 2 sigma^2 / sqrt(n) on noise).
    sure = variance > 0.0 ? (second - variance) * std::sqrt(n) / (2.0 * variance) : 0.0;
    return sigma > 0.0;
}

// The level the signal has had lately (a high percentile over 20 s): a gap in the
// transmission or a deep fade lowers the local level, but the step is still judged against
// at least half of this, so noise between transmissions does not turn into dots.
void PreciseDecoder::_remember_level(double level) {
    _levels.push_back(level);
    if (_levels.size() > LEVEL_MEMORY) {
        _levels.erase(_levels.begin());
    }
    _scratch.assign(_levels.begin(), _levels.end());
    auto it = _scratch.begin() +
              static_cast<std::ptrdiff_t>(0.9 * static_cast<double>(_scratch.size() - 1));
    std::nth_element(_scratch.begin(), it, _scratch.end());
    _level_ref = *it;
}

void PreciseDecoder::_score(std::int64_t k) {
    if (k - _space_at >= 8) {
        _update_space_level(k);
    }
    double llr = 0.0;
    double lin = 0.0;
    double sigma = 0.0;
    double level = 0.0;
    double sure = 0.0;
    if (_local_level(k, sigma, level, sure)) {
        // A signal with hardly any noise (a clean recording) would make every slight phase
        // error of a mark look like an impulse: the noise is taken as at least a small share
        // of the mark level.
        sigma = std::max(sigma, NOISE_FLOOR * level);
        _sigma = sigma;
        // A weak signal's level is better taken over several seconds: it changes more slowly
        // than a short window's estimate scatters.
        double long_sigma = 0.0;
        double long_level = 0.0;
        double long_sure = 0.0;
        if (sure < STEADY_LEVEL &&
            _level_over(std::max(_steps.first(), k - LONG_LEVEL_BACK),
                        std::min(_tracked - 1, k + LEVEL_AHEAD), long_sigma, long_level,
                        long_sure) &&
            long_sure >= SURE_LEVEL) {
            level = long_level;
            sure = long_sure;
        }
        if ((k - _steps.first()) % LEVEL_EVERY == 0) {
            _remember_level(level);
        }
        const Step &s = _steps[k];
        if (std::abs(static_cast<double>(s.q)) <= IMPULSE_Q * _sigma) {
            const double u = (static_cast<double>(s.x) - _space_level) / _sigma;
            // A clearly present signal is judged at its own level (through a fade); without
            // one, at no less than a share of the level it had lately.
            const double m =
                (sure >= SURE_LEVEL ? level : std::max(level, REF_SHARE * _level_ref)) / _sigma;
            // Beyond either level the step only says more clearly which side it is on: a mark
            // stronger than estimated is still a mark, a dip below the key-up level a gap.
            llr = std::clamp(log_mixture(std::min(u - m, 0.0)) - log_mixture(std::max(u, 0.0)),
                             -MAX_LLR, MAX_LLR);
            lin = std::clamp(m * u - 0.5 * m * m, -MAX_LLR, MAX_LLR);
        }
    }
    Step &step = _steps[k];
    step.llr = static_cast<float>(llr);
    step.lin = static_cast<float>(lin);
    step.sum_lin = (k > _steps.first() ? _steps[k - 1].sum_lin : 0.0) + lin;
    _viterbi.push(llr, _timing, _boundary_prior(k));
}

// Where exactly the key changed near step `at`: within three steps either way, the split that
// best separates key-up from key-down evidence, interpolated between steps.
void PreciseDecoder::_record_edge(std::int64_t at, bool rising) {
    constexpr int REACH = 3;
    if (at - REACH - 1 < _steps.first() || at + REACH >= _scored) {
        return;
    }
    // score(e): evidence for the new state from step e on, within the window.
    std::array<double, 2 * REACH + 1> score{};
    double tail = 0.0;
    for (int i = 2 * REACH; i >= 0; --i) {
        tail += static_cast<double>(_steps[at - REACH + i].llr);
        score[static_cast<std::size_t>(i)] = rising ? tail : -tail;
    }
    const auto best =
        static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    double shift = 0.0;
    if (best > 0 && best < 2 * REACH) {
        const double l = score[static_cast<std::size_t>(best - 1)];
        const double c = score[static_cast<std::size_t>(best)];
        const double r = score[static_cast<std::size_t>(best + 1)];
        const double curvature = l - 2.0 * c + r;
        shift = curvature < 0.0 ? std::clamp(0.5 * (l - r) / curvature, -0.5, 0.5) : 0.0;
    }
    _edges.push_back(static_cast<double>(at - REACH + best) + shift);
    if (_edges.size() > GRID_EDGES) {
        _edges.erase(_edges.begin());
    }
    _fit_grid();
}

// A machine sends on a fixed grid of dot units: when the recent key changes all lie close to
// one (phase and period fitted by least squares), the sequence decoder is told to prefer
// segment ends on it. A hand-sent signal fits no grid and decodes without.
void PreciseDecoder::_fit_grid() {
    if (_energy_grid) {
        // The grid found from the evidence itself holds, and with it the unit.
        _timing.set_unit(_grid_period * STEP_S);
        return;
    }
    if (_grid_judged) {
        _grid = false; // the evidence has shown none: the key changes only bridge the start
        return;
    }
    if (_edges.size() < GRID_MIN_EDGES) {
        _grid = false;
        return;
    }
    double period = _grid ? _grid_period : _timing.dot_s() / STEP_S;
    double phase = _grid_phase;
    if (!_grid) {
        // Phase from the edges folded onto one period (a circular mean).
        std::complex<double> sum = 0.0;
        for (double e : _edges) {
            sum += std::polar(1.0, 2.0 * std::numbers::pi * e / period);
        }
        phase = std::arg(sum) / (2.0 * std::numbers::pi) * period;
    }
    // Least squares of e = phase + n period over the edges' grid indices, twice: the second
    // time without the edges far off the first fit (a misjudged edge at low SNR).
    double scatter = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
        const double origin = _edges.back();
        const double base = std::round((origin - phase) / period);
        double count = 0.0, sn = 0.0, se = 0.0, snn = 0.0, sne = 0.0;
        for (double e : _edges) {
            const double n = std::round((e - phase) / period) - base;
            const double r = e - (phase + (n + base) * period);
            if (pass == 1 && std::abs(r) > GRID_OUTLIER * period) {
                continue;
            }
            count += 1.0;
            sn += n;
            se += e;
            snn += n * n;
            sne += n * e;
        }
        const double det = count * snn - sn * sn;
        if (count < static_cast<double>(GRID_MIN_EDGES) || det <= 0.0) {
            _grid = false;
            return;
        }
        period = (count * sne - sn * se) / det;
        phase = (se - period * sn) / count - base * period;
    }
    // Robust scatter of all edges about the grid, in periods (1.4826 MAD).
    _scratch.clear();
    for (double e : _edges) {
        const double x = (e - phase) / period;
        _scratch.push_back(std::abs(x - std::round(x)));
    }
    auto mid = _scratch.begin() + static_cast<std::ptrdiff_t>(_scratch.size() / 2);
    std::nth_element(_scratch.begin(), mid, _scratch.end());
    scatter = 1.4826 * *mid;
    const bool plausible = std::abs(period * STEP_S / _timing.dot_s() - 1.0) < 0.1;
    _grid = plausible && scatter < (_grid ? GRID_LEAVE : GRID_ENTER);
    if (_grid) {
        _grid_period = period;
        _grid_phase = phase;
        _timing.set_unit(period * STEP_S);
    }
}

// On the grid a segment's length is fixed by its kind, so the spread the duration model
// charges for (the log of its typical density) is given back to a segment that ends on the
// grid; ending off it costs by how far.
double PreciseDecoder::_boundary_prior(std::int64_t k) const noexcept {
    if (!_grid) {
        return 0.0;
    }
    const double x = (static_cast<double>(k + 1) - _grid_phase) / _grid_period;
    const double d = (x - std::round(x)) * _grid_period / GRID_SPREAD;
    const double spread = std::max(_timing.spread_s(Element::Dot) / STEP_S, 0.6);
    const double refund = std::log(2.5066282746310002 * spread);
    return std::max(refund - 0.5 * d * d, -GRID_CAP);
}

// Key-up level of the in-phase part. Noise alone leaves it at zero; a steady line at the
// carrier's own frequency (a mains harmonic) shifts it. The surely key-up steps of the last two
// seconds tell: their quadrature mean is the line's alone (the carrier has none there), while
// their in-phase mean also holds the few steps that still carry some carrier. So the level
// moves off zero only when the line shows in quadrature or stands well beyond that leakage,
// and then it is their median.
void PreciseDecoder::_update_space_level(std::int64_t k) {
    _space_at = k;
    _scratch.clear();
    double sum_x = 0.0;
    double sum_q = 0.0;
    for (std::int64_t j = std::max(_steps.first(), k - HUM_BACK); j < _tracked - EDGE; ++j) {
        const Step &s = _steps[j];
        if (s.deep != 0) {
            _scratch.push_back(static_cast<double>(s.x));
            sum_x += static_cast<double>(s.x);
            sum_q += static_cast<double>(s.q);
        }
    }
    _space_level = 0.0;
    if (_scratch.size() < 20 || _sigma <= 0.0) {
        return;
    }
    const auto n = static_cast<double>(_scratch.size());
    const double scatter = 4.0 * _sigma / std::sqrt(n);
    const bool line =
        std::abs(sum_q / n) > scatter || std::abs(sum_x / n) > scatter + LEAK_SHARE * _level_ref;
    if (!line) {
        return;
    }
    auto mid = _scratch.begin() + static_cast<std::ptrdiff_t>(_scratch.size() / 2);
    std::nth_element(_scratch.begin(), mid, _scratch.end());
    _space_level = *mid;
}

// A frequency-locked loop: the carrier's phase one second apart tells the residual offset.
void PreciseDecoder::_follow_frequency() {
    if (const auto correction = _follower.correction(_steps, _tracked - 1, _sigma)) {
        _mixer.tune(_mixer.offset_hz() + *correction);
    }
}

void PreciseDecoder::_watch_squelch(double block_s, std::string &out) {
    // Only a tentative opening needs the proof.
    const bool tentative = _squelch.state() == SquelchState::Tentative;
    const double offset_hz = _mixer.offset_hz();
    const Squelch::Evidence evidence{.block_s = block_s,
                                     .best_z = _finder.best_z(),
                                     .best_offset_hz = _finder.best_offset_hz(),
                                     .receive_z = _finder.z_at(0.0),
                                     .offset_hz = offset_hz,
                                     .here_z = _finder.z_at(offset_hz),
                                     .machine = _energy_grid,
                                     .proven = tentative && _proven()};
    const SquelchVerdict verdict = _squelch.watch(evidence);
    if (verdict.confirm) {
        out += _pending;
        _pending.clear();
    }
    switch (verdict.change) {
    case SquelchVerdict::Change::None:
        break;
    case SquelchVerdict::Change::Open:
        _lock(verdict.offset_hz, out);
        break;
    case SquelchVerdict::Change::Relock:
        _unlock();
        _squelch.open(true);
        _lock(verdict.offset_hz, out);
        break;
    case SquelchVerdict::Change::Close:
        _unlock();
        break;
    }
}

// Keying shows as in-phase variance beyond the noise's (which the quadrature part measures),
// counted in its own scatter over the last steps. A steady line at the carrier's frequency
// (a mains harmonic) moves the in-phase mean, not its variance, so it proves nothing.
bool PreciseDecoder::_proven() {
    const std::int64_t b = _scored - 1;
    return b >= _steps.first() &&
           _keying_z(std::max(_steps.first(), b - PROOF_STEPS), b) >= Z_PROOF;
}

int PreciseDecoder::_hold_steps() const noexcept {
    if (_final) {
        return 0;
    }
    return std::clamp(static_cast<int>(std::lround(20.0 * _timing.dot_s() / STEP_S)), 60, 300);
}

// Shorter than a dot, so that a dot reaches the full mark level and its half-level width is
// its length.
int PreciseDecoder::_half_window() const noexcept {
    return std::clamp(static_cast<int>(std::lround(0.35 * _timing.dot_s() / STEP_S)), 1, 12);
}

void PreciseDecoder::_commit(std::string &out) {
    if (_squelch.confirmed()) {
        _commit_into(out);
        return;
    }
    _commit_into(_pending);
    if (_pending.size() > MAX_PENDING) {
        _pending.erase(0, _pending.size() - MAX_PENDING);
    }
}

void PreciseDecoder::_commit_into(std::string &out) {
    if (_provisional || !_viterbi.started() || _viterbi.frontier() < _steps.first()) {
        return;
    }
    // The segment decoder always runs: its key changes tell whether the keying keeps to a
    // grid, and it takes over when it does not.
    _check_grid();
    _switch_mode();
    if (_slot_mode) {
        const bool since_space = _since_space;
        _discarded.clear();
        _commit_segments(_discarded);
        _since_space = since_space;
    } else {
        _commit_segments(out);
    }
    if (_slot_mode) {
        _commit_slots(out);
    }
}

void PreciseDecoder::_commit_segments(std::string &out) {
    _viterbi.best_path(_timing, _committed, _path);
    const std::vector<Segment> &segments = _path.segments;
    if (segments.empty()) {
        return;
    }
    // Held back for a while, unless a gap long enough to end the character has begun since.
    const Segment &open = segments.back();
    std::int64_t limit = _viterbi.frontier() - _hold_steps();
    if (!is_mark(open.kind) && open.length >= _timing.char_gap_sure()) {
        limit = std::max(limit, open.start - 1);
    }
    bool caught_up = true;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const Segment &seg = segments[i];
        if (seg.end() <= _committed) {
            continue;
        }
        if (seg.end() > limit) {
            caught_up = false;
            break;
        }
        const bool mark = is_mark(seg.kind);
        const bool clipped = i == 0 && _path.first_clipped;
        if (seg.start <= _committed && mark == _committed_mark) {
            // The best path now runs the last committed segment on: a gap may still grow
            // into a character or word space; a mark's element is already counted.
            if (!mark) {
                _apply(seg, false, out);
            }
        } else if (!(clipped && mark)) {
            _apply(seg, !clipped, out);
        }
        _committed = seg.end();
        _committed_mark = mark;
    }
    if (caught_up && !is_mark(open.kind) && open.start > _committed - 1) {
        if (open.length >= _timing.char_gap_sure()) {
            _flush(out);
        }
        if (open.length >= _timing.word_gap_sure()) {
            _space(out);
        }
    }
}

void PreciseDecoder::_apply(const Segment &segment, bool learn, std::string &out) {
    switch (segment.kind) {
    case Element::Dot:
    case Element::Dash:
        _last_mark_end = segment.end();
        if (_symbol.size() < 8) {
            _symbol += segment.kind == Element::Dot ? '.' : '-';
        } else {
            _symbol = "........"; // too long for any code: stays unknown
        }
        break;
    case Element::LongMark:
        _flush(out);
        break;
    case Element::ElementGap:
        break;
    case Element::CharGap:
        _flush(out);
        break;
    case Element::WordGap:
        _flush(out);
        _space(out);
        break;
    }
    if (!learn) {
        return;
    }
    _timing.learn(segment);
    _record_edge(segment.start, is_mark(segment.kind));
    const bool pause = segment.kind == Element::WordGap &&
                       segment.length * STEP_S > 1.5 * _timing.mean_s(Element::WordGap);
    if (!pause && segment.kind != Element::LongMark) {
        const double mark = is_mark(segment.kind) ? 1.0 : 0.0;
        const double rate = 0.01 * segment.length;
        _mark_fraction += std::min(rate, 0.5) * (mark - _mark_fraction);
        _mark_fraction = std::clamp(_mark_fraction, 0.25, 0.65);
    }
}

void PreciseDecoder::_flush(std::string &out) {
    if (_symbol.empty()) {
        return;
    }
    out += morse_char(_symbol);
    _symbol.clear();
    _since_space = true;
    if (!_slot_mode) {
        _text_end = _last_mark_end + 1;
    }
}

// Sum of the steps' linear log-likelihood ratios from the first step up to a step position
// (step k spans positions k to k + 1), so a slot need not start or end on a step.
double PreciseDecoder::_lin_until(double position) noexcept {
    const double clamped =
        std::clamp(position, static_cast<double>(_steps.first()), static_cast<double>(_scored));
    const auto k = static_cast<std::int64_t>(std::floor(clamped));
    const double whole = k > _steps.first() ? _steps[k - 1].sum_lin : 0.0;
    const double part =
        k < _scored ? (clamped - static_cast<double>(k)) * static_cast<double>(_steps[k].lin) : 0.0;
    return whole + part;
}

// Fits the keying grid to the in-phase evidence of the last fifteen seconds every few seconds:
// widely round the speed found while none is held, narrowly round the grid held.
void PreciseDecoder::_check_grid() {
    // A grid held is checked every few seconds; right after locking, while none is found yet,
    // twice as often.
    const bool searching = !_energy_grid && _grid_misses < 4;
    if (_scored - _grid_checked < (searching ? GRID_EVERY / 2 : GRID_EVERY)) {
        return;
    }
    const std::int64_t a = std::max(_steps.first(), _scored - GRID_SPAN);
    if (_scored - a < GRID_MIN_SPAN || _sigma <= 0.0) {
        return;
    }
    _grid_checked = _scored;
    _fill_grid_prefix(a);
    const double noise = _sigma * _sigma;
    SlotGrid fit = _energy_grid ? _hold_grid(noise) : _find_grid(noise);
    // A steady hand can gather nearly a machine's share of its energy into whole units for a
    // while; on a clear signal its key changes give it away.
    if (fit.period > 0.0 && fit.contrast >= GRID_CLEAR) {
        const double scatter = _edge_scatter(fit.period, static_cast<double>(a) + fit.phase);
        if (scatter > (_energy_grid ? GRID_EDGES_OFF : GRID_EDGES_ON)) {
            fit = SlotGrid{};
        }
    }
    _energy_grid = fit.period > 0.0;
    _grid_judged = true;
    if (!_energy_grid) {
        _grid = false; // the evidence shows no grid, whatever single key changes suggest
        return;
    }
    _grid = true;
    _grid_period = fit.period;
    _grid_phase = static_cast<double>(a) + fit.phase;
    _timing.set_unit(fit.period * STEP_S);
}

// Robust scatter of the recent key changes about a grid, in units (1.4826 times the median
// distance from their typical offset, which absorbs where within its step an edge is put).
double PreciseDecoder::_edge_scatter(double period, double phase) {
    if (_edges.size() < GRID_MIN_EDGES) {
        return 0.0; // too few to tell: the evidence alone decides
    }
    _scratch.clear();
    for (double e : _edges) {
        const double x = (e - phase) / period;
        _scratch.push_back(x - std::round(x));
    }
    // Their circular mean is the offset.
    std::complex<double> sum = 0.0;
    for (double r : _scratch) {
        sum += std::polar(1.0, 2.0 * std::numbers::pi * r);
    }
    const double offset = std::arg(sum) / (2.0 * std::numbers::pi);
    for (double &r : _scratch) {
        const double d = r - offset;
        r = std::abs(d - std::round(d));
    }
    auto mid = _scratch.begin() + static_cast<std::ptrdiff_t>(_scratch.size() / 2);
    std::nth_element(_scratch.begin(), mid, _scratch.end());
    return 1.4826 * *mid;
}

// Running sums of the in-phase evidence from step a to the newest scored one.
void PreciseDecoder::_fill_grid_prefix(std::int64_t a) {
    _grid_prefix.assign(1, 0.0);
    for (std::int64_t k = a; k < _scored; ++k) {
        // The clean part of the step only, as the level estimates take it.
        const double x = _steps[k].sum_x - (k > _steps.first() ? _steps[k - 1].sum_x : 0.0);
        _grid_prefix.push_back(_grid_prefix.back() + x);
    }
}

bool PreciseDecoder::_grid_stands(const SlotGrid &fit, bool held) const noexcept {
    const bool plausible = fit.period * STEP_S >= MIN_DOT_S && fit.period * STEP_S <= MAX_DOT_S;
    const double sharp = held                          ? GRID_SHARP_OFF
                         : fit.contrast >= GRID_CLEAR  ? GRID_SHARP_CLEAR_ON
                         : fit.contrast >= GRID_STEADY ? GRID_SHARP_STEADY_ON
                                                       : GRID_SHARP_ON;
    return plausible && fit.sharpness >= sharp &&
           fit.contrast >= (held ? GRID_CONTRAST_OFF : GRID_CONTRAST_ON);
}

// Follows the grid held, narrowly; an empty grid once it no longer stands out.
SlotGrid PreciseDecoder::_hold_grid(double noise) const {
    const SlotGrid fit = fit_slot_grid(_grid_prefix, noise, _grid_period, 0.004, 9);
    return _grid_stands(fit, true) ? fit : SlotGrid{};
}

// Looks for a grid near the speed found so far and, less and less often while none is found,
// at all speeds within reach (in deep noise the speed found may be far off); the one that
// explains the evidence best wins.
SlotGrid PreciseDecoder::_find_grid(double noise) {
    const double dot = _timing.dot_s() / STEP_S;
    const SlotGrid near = near_slot_grid(_grid_prefix, noise, dot);
    SlotGrid wide;
    ++_grid_misses;
    if ((_grid_misses & (_grid_misses - 1)) == 0) {
        wide = search_slot_grid(_grid_prefix, noise, std::max(0.4 * dot, MIN_DOT_S / STEP_S),
                                std::min(2.5 * dot, MAX_DOT_S / STEP_S));
    }
    const SlotGrid &best = wide.period > 0.0 && wide.score > near.score ? wide : near;
    return _grid_stands(best, false) ? best : SlotGrid{};
}

// While the keying keeps to a grid, the text comes from the slot decoder. It starts where the
// text given out so far ends and hands back there when the grid is lost.
void PreciseDecoder::_switch_mode() {
    // Key changes that keep to a grid only guide the segment decoder until the evidence has
    // been searched: a hand's first regular characters can look like one.
    const bool machine = _grid && _energy_grid;
    if (machine == _slot_mode) {
        return;
    }
    _slot_mode = machine;
    if (!_slot_mode) {
        _symbol.clear();
        if (_committed < _text_end - 1) {
            _committed = _text_end - 1;
            _committed_mark = false;
        }
        return;
    }
    _slots.start(_text_end > _steps.first() && _since_space);
    _slot_ends.clear();
    _slots_committed = 0;
    _slot_next = _on_grid(static_cast<double>(std::max(_text_end, _steps.first())));
}

double PreciseDecoder::_on_grid(double position) const noexcept {
    return _grid_phase + std::round((position - _grid_phase) / _grid_period) * _grid_period;
}

void PreciseDecoder::_commit_slots(std::string &out) {
    const double period = _grid_period;
    const std::size_t pushed = _slots.pushed();
    while (_slot_next + period <= static_cast<double>(_scored)) {
        const double end = _on_grid(_slot_next + period);
        _slots.push(_lin_until(end) - _lin_until(_slot_next));
        _slot_ends.push_back(end);
        _slot_next = end;
    }
    if (_slots.pushed() == pushed && !_final) {
        return; // nothing new to decide
    }
    const auto hold = _final ? 0
                             : static_cast<std::size_t>(std::clamp(
                                   std::lround(HOLD_S / (period * STEP_S)), 1L, MAX_HOLD_SLOTS));
    std::string text;
    std::size_t committed = _slots.commit(hold, text);
    if (_final) {
        committed = _slots.finish(text);
    }
    if (committed > _slots_committed) {
        const std::size_t used = committed - _slots_committed;
        _text_end = static_cast<std::int64_t>(std::ceil(_slot_ends[used - 1]));
        _slot_ends.erase(_slot_ends.begin(),
                         _slot_ends.begin() + static_cast<std::ptrdiff_t>(used));
        _slots_committed = committed;
    }
    // At most one space between words, none before the first.
    for (char c : text) {
        if (c == ' ') {
            _space(out);
        } else {
            out += c;
            _since_space = true;
        }
    }
}

void PreciseDecoder::_space(std::string &out) {
    if (_since_space) {
        out += ' ';
        _since_space = false;
    }
}

} // namespace telmir
