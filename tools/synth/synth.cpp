/*
 * Turns a scene description into samples of a radio band with Morse-keyed carriers in it. Text
 * first becomes a sorted list of marks in seconds; render then adds the carriers, noise,
 * atmospherics, mains lines and neighbouring stations to one buffer, applies the receiver's gain
 * and blanks the leading silence. The random numbers come from generators seeded by the scene, so
 * the order and number of draws are part of the result: an added or moved draw changes recordings
 * for the same seed. The remaining functions invent messages or fill scene and keying settings at
 * random, and are called before render.
 */
#include "tools/synth/synth.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace telmir::synth {

namespace {

using Complex = std::complex<double>;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// The generator keeps its own copy of the code so that a wrong entry in a decoder's table
// shows up as a decoding error instead of cancelling out.
struct Code {
    char c;
    // Views string literals, so a code handed out by morse_code stays valid for the whole run.
    std::string_view code;
};
// Letters stand here in upper case only, as morse_code folds its argument before the search. The
// space has no entry; code that walks a text handles it before looking up a character.
constexpr std::array<Code, 44> CODES = {{
    {'A', ".-"},    {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},     {'E', "."},
    {'F', "..-."},  {'G', "--."},    {'H', "...."},   {'I', ".."},      {'J', ".---"},
    {'K', "-.-"},   {'L', ".-.."},   {'M', "--"},     {'N', "-."},      {'O', "---"},
    {'P', ".--."},  {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},     {'T', "-"},
    {'U', "..-"},   {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},    {'Y', "-.--"},
    {'Z', "--.."},  {'0', "-----"},  {'1', ".----"},  {'2', "..---"},   {'3', "...--"},
    {'4', "....-"}, {'5', "....."},  {'6', "-...."},  {'7', "--..."},   {'8', "---.."},
    {'9', "----."}, {'?', "..--.."}, {'.', ".-.-.-"}, {',', "--..--"},  {'/', "-..-."},
    {'=', "-...-"}, {'+', ".-.-."},  {'-', "-....-"}, {'\'', ".----."},
}};

// Slowly drifting sending speed of a human operator: an AR(1) walk per character.
class SpeedWander {
public:
    SpeedWander(double relative_sd, std::mt19937_64 &rng) : _sd(relative_sd), _rng(rng) {}
    // Gives the factor for the next character's dot length, so a value above 1 means slower
    // sending. Successive values resemble each other because nine tenths of the state carry over.
    double next() {
        // Returns before drawing, so keying without wander leaves the shared generator where it
        // was.
        if (_sd <= 0.0) {
            return 1.0;
        }
        // The two factors keep the long-run variance of the state at 1, since 0.81 + 0.19 = 1; _sd
        // is therefore the rms of the wander itself. The state starts at 0, so the first
        // characters scatter less: the first has about 0.44 of the full spread.
        _state = 0.9 * _state + std::sqrt(1.0 - 0.81) * _normal(_rng);
        // The floor keeps a far outlier from making a dot shorter than half its nominal length, or
        // even negative.
        return std::max(0.5, 1.0 + _sd * _state);
    }

private:
    double _sd;
    std::mt19937_64 &_rng;
    std::normal_distribution<double> _normal;
    double _state = 0.0;
};

// A length of `dots` (already scaled by the local speed) plus weight and jitter, never shorter
// than a quarter of a dot.
double spread(double nominal_s, double offset_dots, double jitter_dots, double dot_s,
              std::mt19937_64 &rng) {
    // The offset is measured in nominal dots, not in dots of the local speed. At 12 WPM a dot
    // lasts 0.1 s, so a weight of 0.2 makes a mark of 0.12 s and, passed with a minus sign, a gap
    // of 0.08 s.
    double length = nominal_s + offset_dots * dot_s;
    if (jitter_dots > 0.0) {
        length += jitter_dots * dot_s * std::normal_distribution<double>(0.0, 1.0)(rng);
    }
    // Keeps lengths positive under strong jitter, so that marks follow one another in time, as
    // KeyShaper needs.
    return std::max(length, 0.25 * dot_s);
}

// Raised-cosine key envelope of a sorted list of marks, evaluated at increasing times.
class KeyShaper {
public:
    // Keeps a reference to the marks, so the vector must outlive the shaper and stay unchanged.
    // The edge is at least a microsecond, which spares _ramp a division by zero when hard keying
    // is asked for.
    KeyShaper(const std::vector<Mark> &marks, double edge_s)
        : _marks(marks), _half(0.5 * std::max(edge_s, 1e-6)) {}

    // Returns the key's level from 0 to 1. The position in the list only moves forward, so a
    // single call is cheap, but an earlier time than in the call before may miss marks; a second
    // pass needs a new shaper.
    double at(double t) {
        while (_next < _marks.size() && _marks[_next].end_s + _half < t) {
            ++_next;
        }
        if (_next == _marks.size()) {
            return 0.0;
        }
        const Mark &m = _marks[_next];
        // Edges are centred on the mark's ends, so its length at half amplitude is the keyed
        // length. With a 5 ms edge, a mark starting at 1.000 s rises from 0 at 0.9975 s through
        // 0.5 at 1.000 s to 1 at 1.0025 s. Taking the smaller ramp also covers marks shorter than
        // an edge, which then do not reach 1.
        return std::min(_ramp(t - (m.start_s - _half)), _ramp((m.end_s + _half) - t));
    }

private:
    double _ramp(double since_s) const {
        if (since_s <= 0.0) {
            return 0.0;
        }
        if (since_s >= 2.0 * _half) {
            return 1.0;
        }
        return 0.5 - 0.5 * std::cos(std::numbers::pi * since_s / (2.0 * _half));
    }

    const std::vector<Mark> &_marks;
    double _half;
    std::size_t _next = 0;
};

// Rician gain: a steady phasor plus a sum of Doppler-spread phasors (Jakes-style).
class Fading {
public:
    // Splits an average power of 1 between the steady phasor and the eight scattered ones, so
    // fading leaves the mean carrier power as set. At 0 dB, k is 1: the steady part has power 1/2,
    // and each path 1/16, an amplitude of 0.25. A rate of zero returns early without drawing
    // anything, and next then yields 1.
    Fading(double rate_hz, double k_db, std::mt19937_64 &rng) {
        if (rate_hz <= 0.0) {
            return;
        }
        const double k = std::pow(10.0, k_db / 10.0);
        std::uniform_real_distribution<double> angle(0.0, TWO_PI);
        _steady = std::polar(std::sqrt(k / (k + 1.0)), angle(rng));
        const double scatter = std::sqrt(1.0 / ((k + 1.0) * PATHS));
        for (int i = 0; i < PATHS; ++i) {
            // The cosine of a random arrival angle keeps each path's shift within plus or minus
            // rate_hz.
            const double doppler = rate_hz * std::cos(angle(rng));
            _paths[i] = std::polar(scatter, angle(rng));
            _steps[i] = std::polar(1.0, TWO_PI * doppler / RATE_HZ);
        }
        _active = true;
    }
    Complex next() {
        if (!_active) {
            return 1.0;
        }
        Complex sum = _steady;
        for (int i = 0; i < PATHS; ++i) {
            sum += _paths[i];
            _paths[i] *= _steps[i];
        }
        return sum;
    }

private:
    static constexpr int PATHS = 8;
    bool _active = false;
    Complex _steady = 0.0;
    std::array<Complex, PATHS> _paths{};
    std::array<Complex, PATHS> _steps{};
};

// One station's keyed carrier: `marks` at `carrier_hz` and `amplitude`, with the scene's
// keying edges, fading and drift (the drift is the receiver's, so every station shares it).
struct Carrier {
    // Held by reference: the list must live until add_carrier returns.
    const std::vector<Mark> &marks;
    double carrier_hz;
    double amplitude;
    double edge_s;
};

// Mixes one station into the buffer by turning a phasor one step per sample and taking its real
// part. The generator is drawn on for the fading, then the starting phase, then the drift phase if
// there is a drift; stations sharing a generator therefore depend on the order in which they are
// added.
void add_carrier(const Scene &scene, const Carrier &station, std::mt19937_64 &rng,
                 std::vector<float> &out) {
    KeyShaper key(station.marks, station.edge_s);
    Fading fading(scene.fading_hz, scene.fading_k_db, rng);
    Complex phasor = std::polar(1.0, std::uniform_real_distribution<double>(0.0, TWO_PI)(rng));
    const bool drifting = scene.carrier_drift_hz != 0.0 || scene.carrier_slope_hz_per_s != 0.0;
    const double drift_phase = scene.carrier_drift_hz != 0.0
                                   ? std::uniform_real_distribution<double>(0.0, TWO_PI)(rng)
                                   : 0.0;
    Complex step = std::polar(1.0, TWO_PI * station.carrier_hz / RATE_HZ);
    // The frequency is worked out afresh every 480 samples, 10 ms at 48 kHz, and held in between.
    // Just the step changes, not the phasor, so the phase runs on without clicks.
    constexpr std::size_t DRIFT_CHUNK = 480;
    for (std::size_t n = 0; n < out.size(); ++n) {
        if (drifting && n % DRIFT_CHUNK == 0) {
            const double t = static_cast<double>(n) / RATE_HZ;
            const double f = station.carrier_hz +
                             scene.carrier_drift_hz *
                                 std::sin(TWO_PI * t / scene.carrier_drift_period_s + drift_phase) +
                             scene.carrier_slope_hz_per_s * t;
            step = std::polar(1.0, TWO_PI * f / RATE_HZ);
        }
        const double k = key.at(static_cast<double>(n) / RATE_HZ);
        // Advanced on every sample, also with the key up, so the fading goes on through gaps
        // instead of pausing there.
        const Complex gain = fading.next();
        if (k > 0.0) {
            out[n] += static_cast<float>(station.amplitude * k * (gain * phasor).real());
        }
        phasor *= step;
        // Repeated multiplication lets rounding errors build up in the phasor's length; bringing
        // it back to 1 every 1024 samples keeps the amplitude steady.
        if ((n & 1023U) == 0) {
            phasor /= std::abs(phasor);
        }
    }
}

// A resonator with its peak gain 1 at `centre_hz` and a -3 dB width of `width_hz`.
struct Biquad {
    // The coefficient for x1 is zero in this kind of band-pass, hence no b1; x1 is kept merely to
    // become x2 on the next sample.
    double b0, b2, a1, a2;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    // The coefficients are divided by a0 here, so that next needs no division. The centre must not
    // be zero, as the width is taken relative to it.
    Biquad(double centre_hz, double width_hz) {
        const double w0 = TWO_PI * centre_hz / RATE_HZ;
        const double alpha = std::sin(w0) * width_hz / (2.0 * centre_hz);
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos(w0) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double next(double x) noexcept {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    // Evaluates the transfer function at one frequency from the coefficients alone; the filter's
    // running state is neither used nor changed. At the centre the result is 1.
    Complex response(double hz) const noexcept {
        const Complex z = std::polar(1.0, -TWO_PI * hz / RATE_HZ); // z^-1
        return (b0 + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
    }
};

// White noise through a receiver's filter over a white floor, scaled so that its density at
// the carrier is the white noise's.
void colour_noise(const Scene &scene, std::vector<float> &noise) {
    const NoiseColour &c = scene.noise_colour;
    const double centre = scene.carrier_hz + c.centre_offset_hz;
    // At least one section, whatever the setting says. The sections are identical but keep
    // separate states, and the noise runs through them in turn, which steepens the slopes.
    std::vector<Biquad> sections(static_cast<std::size_t>(std::max(c.sections, 1)),
                                 Biquad(centre, c.width_hz));
    const double floor = std::pow(10.0, c.floor_db / 20.0);
    // Sections in series multiply their responses. The floor is added to this complex product
    // before taking the magnitude, because filtered and unfiltered noise stem from the same white
    // samples and so add with their phases, not as independent powers.
    Complex at_carrier = 1.0;
    for (const Biquad &b : sections) {
        at_carrier *= b.response(scene.carrier_hz);
    }
    const double scale = 1.0 / std::abs(at_carrier + floor);
    for (float &v : noise) {
        auto y = static_cast<double>(v);
        for (Biquad &b : sections) {
            y = b.next(y);
        }
        // Here v is still the white input, while y has been through the sections. With a floor of
        // -40 dB, a hundredth of the white amplitude remains far from the filter's centre.
        v = static_cast<float>(scale * (y + floor * static_cast<double>(v)));
    }
}

void add_noise(const Scene &scene, std::mt19937_64 &rng, std::vector<float> &out) {
    if (scene.noise_rms <= 0.0) {
        return;
    }
    std::normal_distribution<double> normal(0.0, scene.noise_rms);
    // Written as a negation so that a NaN width also takes the plain white path.
    if (!(scene.noise_colour.width_hz > 0.0)) {
        for (float &s : out) {
            s += static_cast<float>(normal(rng));
        }
        return;
    }
    // The noise gets a buffer of its own because the output already holds the carriers, which the
    // filter must not touch. The draws match those of the white path, so both start from the same
    // noise.
    std::vector<float> noise(out.size());
    for (float &s : noise) {
        s = static_cast<float>(normal(rng));
    }
    colour_noise(scene, noise);
    for (std::size_t n = 0; n < out.size(); ++n) {
        out[n] += noise[n];
    }
}

// The receiver's gain, falling fast while any key is down and recovering slowly, applied to
// everything it receives.
void apply_agc(const Agc &agc, const std::vector<std::vector<Mark>> &stations, double edge_s,
               std::vector<float> &out) {
    if (!(agc.depth_db > 0.0)) {
        return;
    }
    // The gain follows the stations' keys, not the level of the samples, so noise and atmospherics
    // do not pull it down. Fresh shapers are needed here, since those in add_carrier have already
    // run to the end of their lists.
    std::vector<KeyShaper> keys;
    keys.reserve(stations.size());
    for (const std::vector<Mark> &marks : stations) {
        keys.emplace_back(marks, edge_s);
    }
    // The share of the remaining distance covered per sample: after attack_s seconds the gain has
    // come about 63 % of the way to its target. The lower limit of 0.1 ms avoids a division by
    // zero.
    const double attack = 1.0 - std::exp(-1.0 / (std::max(agc.attack_s, 1e-4) * RATE_HZ));
    const double release = 1.0 - std::exp(-1.0 / (std::max(agc.release_s, 1e-4) * RATE_HZ));
    double gain = 1.0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        double k = 0.0;
        for (KeyShaper &key : keys) {
            // The strongest key decides, so stations that overlap do not deepen the reduction.
            k = std::max(k, key.at(static_cast<double>(n) / RATE_HZ));
        }
        // A depth of 6 dB with the key fully down asks for a gain of about 0.5; with the key up
        // the target is 1.
        const double target = std::pow(10.0, -agc.depth_db * k / 20.0);
        gain += (target < gain ? attack : release) * (target - gain);
        out[n] = static_cast<float>(gain * static_cast<double>(out[n]));
    }
}

// Scatters noise bursts with a sharp start and an exponential decay over the recording. Waiting
// times are drawn from an exponential distribution, so a rate of 4 gives 0.25 s between bursts on
// average, and bursts may overlap.
void add_atmospherics(const Scene &scene, double reference, std::mt19937_64 &rng,
                      std::vector<float> &out) {
    if (scene.atmospherics_per_s <= 0.0) {
        return;
    }
    std::exponential_distribution<double> arrival(scene.atmospherics_per_s);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> decay_ms(0.1, 1.0);
    // The level is in dB above the reference: 26 dB is a factor of about 20, so an rms of 0.05
    // gives a median peak near 1.0, around full scale.
    const double median = reference * std::pow(10.0, scene.atmospherics_db / 20.0);
    const double duration_s = static_cast<double>(out.size()) / RATE_HZ;
    for (double t = arrival(rng); t < duration_s; t += arrival(rng)) {
        // The exponential of a normal value has a median of 1, so half the bursts are stronger
        // than the median peak; one standard deviation is a factor of about 2.2 either way.
        const double peak = median * std::exp(0.8 * normal(rng));
        const double tau = decay_ms(rng) * 1e-3 * RATE_HZ;
        const auto first = static_cast<std::size_t>(t * RATE_HZ);
        // Six decay times bring the envelope down to about 0.25 % of its peak. With decays of 0.1
        // to 1 ms, tau is 4.8 to 48 samples at 48 kHz.
        const auto length = static_cast<std::size_t>(6.0 * tau) + 1;
        // A burst that begins near the end is cut off with the buffer.
        for (std::size_t i = 0; i < length && first + i < out.size(); ++i) {
            const double env = peak * std::exp(-static_cast<double>(i) / tau);
            out[first + i] += static_cast<float>(env * normal(rng));
        }
    }
}

// Harmonics of a 50 Hz grid whose frequency wanders (by default 0.005 Hz over 25 s), so the
// line at 344 x 50 = 17 200 Hz drifts by a couple of hertz round the carrier.
void add_mains(const Scene &scene, double amplitude, std::mt19937_64 &rng,
               std::vector<float> &out) {
    // An infinite or NaN level stands for no mains lines at all, and nothing is drawn.
    if (!std::isfinite(scene.mains_db)) {
        return;
    }
    constexpr int FIRST = 330; // 16 500 Hz
    constexpr int LAST = 358;  // 17 900 Hz
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<Complex> lines;
    std::vector<double> levels;
    for (int k = FIRST; k <= LAST; ++k) {
        lines.push_back(std::polar(1.0, TWO_PI * uniform(rng)));
        // Lets neighbouring lines differ by up to 3 dB either way from the level asked for.
        const double db = scene.mains_db + 6.0 * (uniform(rng) - 0.5);
        levels.push_back(amplitude * std::pow(10.0, db / 20.0));
    }
    const double wander_phase = TWO_PI * uniform(rng);
    constexpr std::size_t CHUNK = 480;
    std::vector<Complex> steps(lines.size());
    for (std::size_t start = 0; start < out.size(); start += CHUNK) {
        const double t = static_cast<double>(start) / RATE_HZ;
        // One deviation serves the whole comb and is multiplied by the harmonic number, so the
        // lines move together and the higher ones move further.
        const double grid_hz =
            50.0 * (1.0 + scene.mains_wander * std::sin(TWO_PI * t / 25.0 + wander_phase));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double f = static_cast<double>(FIRST + static_cast<int>(i)) * grid_hz;
            steps[i] = std::polar(1.0, TWO_PI * f / RATE_HZ);
        }
        const std::size_t end = std::min(out.size(), start + CHUNK);
        for (std::size_t n = start; n < end; ++n) {
            double sum = 0.0;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                sum += levels[i] * lines[i].real();
                lines[i] *= steps[i];
            }
            out[n] += static_cast<float>(sum);
        }
        // Once per chunk is enough to stop rounding from changing the lines' levels.
        for (Complex &z : lines) {
            z /= std::abs(z);
        }
    }
}

// Minimum-shift keyed stations: 200 baud, +-50 Hz, random data, continuous phase.
void add_neighbours(const Scene &scene, double amplitude, std::mt19937_64 &rng,
                    std::vector<float> &out) {
    if (!std::isfinite(scene.neighbours_db)) {
        return;
    }
    constexpr std::array<double, 2> CENTRES = {16400.0, 18100.0};
    constexpr double BAUD = 200.0;
    const double level = amplitude * std::pow(10.0, scene.neighbours_db / 20.0);
    // 48000 / 200 gives 240 samples, or 5 ms, per bit.
    const auto samples_per_bit = static_cast<std::size_t>(RATE_HZ / BAUD);
    std::bernoulli_distribution bit(0.5);
    for (double centre : CENTRES) {
        // Carried across bit boundaries, which makes the phase continuous. The second station
        // draws from the same generator after the first has finished, so its phase and data depend
        // on the recording's length.
        Complex phasor = std::polar(1.0, std::uniform_real_distribution<double>(0.0, TWO_PI)(rng));
        for (std::size_t start = 0; start < out.size(); start += samples_per_bit) {
            // A shift of 50 Hz over a 5 ms bit turns the phase by a quarter of a circle against
            // the centre frequency, forwards or backwards.
            const double f = centre + (bit(rng) ? BAUD / 4.0 : -BAUD / 4.0);
            const Complex step = std::polar(1.0, TWO_PI * f / RATE_HZ);
            const std::size_t end = std::min(out.size(), start + samples_per_bit);
            for (std::size_t n = start; n < end; ++n) {
                out[n] += static_cast<float>(level * phasor.real());
                phasor *= step;
            }
            phasor /= std::abs(phasor);
        }
    }
}

} // namespace

// Ignores case and returns an empty view for a character without a code, a space included. The
// detour over unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold.
std::string_view morse_code(char c) noexcept {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Code &entry : CODES) {
        if (entry.c == upper) {
            return entry.code;
        }
    }
    return {};
}

// Keys the text from start_s on and returns the marks in order of time. Gaps are not stored but
// follow from the distance between marks. Throws std::invalid_argument for a speed that is not
// positive or a character without a code; text of spaces alone gives an empty list.
std::vector<Mark> key_text(std::string_view text, const Keying &keying, std::mt19937_64 &rng,
                           double start_s) {
    if (!(keying.wpm > 0.0)) {
        throw std::invalid_argument("Speed must be above 0 WPM");
    }
    // The standard word PARIS with its word gap is 50 dots long, so a dot lasts 60 / 50 = 1.2 s
    // divided by the words per minute: 0.06 s at 20 WPM.
    const double dot = 1.2 / keying.wpm;
    SpeedWander wander(keying.speed_wander, rng);
    // Drawn only when used, so that keying without it keeps its draws.
    const double drift_phase =
        keying.speed_drift > 0.0 ? std::uniform_real_distribution<double>(0.0, TWO_PI)(rng) : 0.0;
    const double stretch = 1.0 + keying.gap_stretch;
    std::vector<Mark> marks;
    double t = start_s;
    bool word_gap = false; // a space was seen since the last character
    for (char c : text) {
        if (c == ' ') {
            // Spaces before the first character are ignored, and several in a row count as one
            // word gap.
            word_gap = !marks.empty();
            continue;
        }
        const std::string_view code = morse_code(c);
        if (code.empty()) {
            throw std::invalid_argument(std::string("No Morse code for character '") + c + "'");
        }
        // One pace holds for a whole character together with the gap before it.
        double local = dot * wander.next();
        // The drift acts on speed, so the length is divided: with 0.05, dots range from dot / 1.05
        // to dot / 0.95.
        if (keying.speed_drift > 0.0) {
            local /= 1.0 + keying.speed_drift *
                               std::sin(TWO_PI * (t - start_s) / keying.speed_drift_period_s +
                                        drift_phase);
        }
        if (!marks.empty()) {
            const double units =
                (word_gap ? 7.0 * keying.word_gap_factor : 3.0 * keying.letter_gap_factor) *
                stretch;
            // Longer gaps scatter more: a jitter of 0.1 dots becomes 0.15 before a letter and 0.25
            // before a word.
            const double jitter = keying.jitter * (word_gap ? 2.5 : 1.5);
            t += spread(units * local, -keying.weight, jitter, dot, rng);
        }
        word_gap = false;
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (i > 0) {
                // Gaps inside a character stay at one unit; the stretch and the gap factors apply
                // between characters only. What the weight adds to marks it takes from gaps, so
                // the rhythm as a whole keeps its pace.
                t += spread(local, -keying.weight, keying.jitter, dot, rng);
            }
            const double units = code[i] == '-' ? keying.dash_ratio : 1.0;
            const double length = spread(units * local, keying.weight, keying.jitter, dot, rng);
            marks.push_back({t, t + length});
            t += length;
        }
    }
    return marks;
}

double amplitude_for_snr(double snr_db, double noise_rms) noexcept {
    // White noise of variance rms^2 spreads evenly over 0..RATE/2; the carrier's power is A^2/2.
    const double band_noise = noise_rms * noise_rms * SNR_BAND_HZ / (RATE_HZ / 2.0);
    // Solves A^2 / 2 = ratio x band noise for A. For an rms of 0.05 and 10 dB in 220 Hz, the band
    // noise is 0.0025 x 220 / 24000 = 2.29e-5, which gives an amplitude of about 0.0214.
    return std::sqrt(2.0 * std::pow(10.0, snr_db / 10.0) * band_noise);
}

std::string sent_text(const Scene &scene) {
    std::string text = scene.text;
    for (const Sender &sender : scene.followers) {
        text += ' ';
        text += sender.text;
    }
    return text;
}

// Builds the timeline first, as the buffer's length depends on it, and then mixes the parts in a
// fixed order. The same scene gives the same samples.
Recording render(const Scene &scene) {
    std::mt19937_64 rng(scene.seed);
    Recording rec;
    const double tuning = scene.tuning_s > 0.0 ? scene.tuning_s + scene.tuning_gap_s : 0.0;
    const double first_s = scene.silence_s + scene.lead_s;
    rec.marks = key_text(scene.text, scene.keying, rng, first_s + tuning);
    // Separate streams per component, so switching one on leaves the others' draws unchanged.
    std::mt19937_64 carrier_rng(rng());
    std::mt19937_64 noise_rng(rng());
    std::mt19937_64 atmospherics_rng(rng());
    std::mt19937_64 mains_rng(rng());
    std::mt19937_64 neighbours_rng(rng());
    // The first station's carrier, the tuning carrier included, then each follower's.
    std::vector<std::vector<Mark>> stations(1, rec.marks);
    // The tuning carrier goes into the station's own list, so it is heard and acts on the gain,
    // but not into rec.marks, which describe keyed text.
    if (scene.tuning_s > 0.0) {
        stations[0].insert(stations[0].begin(), Mark{first_s, first_s + scene.tuning_s});
    }
    double end_s = rec.marks.empty() ? first_s + tuning : rec.marks.back().end_s;
    for (const Sender &sender : scene.followers) {
        // Followers are keyed after the seeds above have been drawn, so adding one leaves the
        // first station's marks and the noise generator's seed as they were. The pause counts from
        // the end of the last mark sent so far.
        stations.push_back(key_text(sender.text, sender.keying, rng, end_s + sender.pause_s));
        if (!stations.back().empty()) {
            end_s = stations.back().back().end_s;
            rec.marks.insert(rec.marks.end(), stations.back().begin(), stations.back().end());
        }
    }
    double duration = end_s + scene.tail_s;
    duration = std::max(duration, scene.min_duration_s);
    // Replaces the marks keyed so far, followers and tuning included. The single mark reaches a
    // second beyond both ends, which keeps its keying edges outside the recording. The text has
    // still been keyed above, so it must be valid and it still affects the duration.
    if (scene.steady_carrier) {
        rec.marks = {{-1.0, duration + 1.0}};
        stations = {rec.marks};
    }
    rec.samples.assign(static_cast<std::size_t>(std::llround(duration * RATE_HZ)), 0.0F);
    // Without noise a signal-to-noise ratio has no meaning, so the amplitude is then taken
    // directly from the scene.
    rec.carrier_amplitude = scene.noise_rms > 0.0 ? amplitude_for_snr(scene.snr_db, scene.noise_rms)
                                                  : scene.clean_amplitude;
    add_carrier(scene, {stations[0], scene.carrier_hz, rec.carrier_amplitude, scene.keying.edge_s},
                carrier_rng, rec.samples);
    // With a steady carrier, stations holds a single entry, so the loop must not run: stations[i +
    // 1] would lie outside it.
    for (std::size_t i = 0; i < scene.followers.size() && !scene.steady_carrier; ++i) {
        const Sender &sender = scene.followers[i];
        add_carrier(scene,
                    {stations[i + 1], scene.carrier_hz + sender.carrier_offset_hz,
                     rec.carrier_amplitude * std::pow(10.0, sender.level_db / 20.0),
                     sender.keying.edge_s},
                    carrier_rng, rec.samples);
    }
    add_noise(scene, noise_rng, rec.samples);
    // Atmospherics are set relative to the noise; in a scene without noise the carrier's amplitude
    // takes its place.
    const double reference = scene.noise_rms > 0.0 ? scene.noise_rms : rec.carrier_amplitude;
    add_atmospherics(scene, reference, atmospherics_rng, rec.samples);
    add_mains(scene, rec.carrier_amplitude, mains_rng, rec.samples);
    add_neighbours(scene, rec.carrier_amplitude, neighbours_rng, rec.samples);
    // The gain comes after the parts have been mixed, because a receiver turns down noise and
    // signals together.
    apply_agc(scene.agc, stations, scene.keying.edge_s, rec.samples);
    // Blanked last, so that noise and other disturbances vanish from the opening silence too. The
    // limit covers a silence longer than the recording.
    const auto silent = std::min(rec.samples.size(),
                                 static_cast<std::size_t>(std::llround(scene.silence_s * RATE_HZ)));
    std::fill_n(rec.samples.begin(), silent, 0.0F);
    return rec;
}

// Adds the given number of groups between a fixed opening and closing, which are not counted; zero
// or fewer leaves just those two. On average one group in six is five random letters, one in six
// three digits, and the rest are words.
std::string random_message(std::mt19937_64 &rng, int words) {
    static constexpr std::array<std::string_view, 24> VOCABULARY = {
        "THE",   "STATION",  "SENDS", "ITS",       "YEARLY", "GREETINGS", "TO",   "ALL",
        "RADIO", "AMATEURS", "AND",   "LISTENERS", "ON",     "LONG",      "WAVE", "FROM",
        "OLD",   "MACHINE",  "TODAY", "PLEASE",    "REPORT", "RECEPTION", "VIA",  "MAIL"};
    std::uniform_int_distribution<std::size_t> pick(0, VOCABULARY.size() - 1);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::uniform_int_distribution<int> digit('0', '9');
    std::string text = "VVV VVV CQ CQ DE SAQ SAQ =";
    for (int w = 0; w < words; ++w) {
        text += ' ';
        switch (kind(rng)) {
        case 0: // a five-letter group
            for (int i = 0; i < 5; ++i) {
                text += static_cast<char>(letter(rng));
            }
            break;
        case 1: // a number group
            for (int i = 0; i < 3; ++i) {
                text += static_cast<char>(digit(rng));
            }
            break;
        default:
            text += VOCABULARY[pick(rng)];
        }
    }
    text += " = SK";
    return text;
}

// Nominal length of a text with exact 1:3:7 timing, following the gap rules of key_text without
// its hand effects. "E E" gives 1 + 7 + 1 = 9. Characters without a code are skipped here, whereas
// key_text throws for them.
double keyed_dots(std::string_view text) {
    double dots = 0.0;
    bool word_gap = false;
    bool any = false;
    for (char c : text) {
        if (c == ' ') {
            word_gap = any;
            continue;
        }
        const std::string_view code = morse_code(c);
        if (code.empty()) {
            continue;
        }
        if (any) {
            dots += word_gap ? 7.0 : 3.0;
        }
        word_gap = false;
        any = true;
        for (std::size_t i = 0; i < code.size(); ++i) {
            dots += (i > 0 ? 1.0 : 0.0) + (code[i] == '-' ? 3.0 : 1.0);
        }
    }
    return dots;
}

std::string saq_message(std::mt19937_64 &rng, double seconds, double wpm) {
    static constexpr std::array<std::string_view, 40> WORDS = {
        "THE",   "STATION",  "SENDS", "ITS",       "YEARLY", "GREETINGS", "TO",         "ALL",
        "RADIO", "AMATEURS", "AND",   "LISTENERS", "ON",     "LONG",      "WAVE",       "FROM",
        "OLD",   "MACHINE",  "TODAY", "PLEASE",    "REPORT", "RECEPTION", "VIA",        "MAIL",
        "HPE",   "CUAGN",    "TNX",   "FER",       "QSL",    "CARD",      "ALTERNATOR", "HERE",
        "IS",    "WEATHER",  "FINE",  "ANTENNA",   "OF",     "WE",        "HAVE",       "MANY"};
    static constexpr std::array<std::string_view, 6> FIGURES = {"17.2", "1924", "2/7",
                                                                "100",  "73",   "KHZ?"};
    std::uniform_int_distribution<std::size_t> word(0, WORDS.size() - 1);
    std::uniform_int_distribution<std::size_t> figure(0, FIGURES.size() - 1);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> digit('0', '9');
    const std::string closing = " = 73 SK";
    // Turns the time into dots with the same 1.2 as key_text: 90 s at 14 WPM is 1050 dots.
    const double dots = seconds * wpm / 1.2;
    std::string text = "VVV VVV CQ CQ DE SAQ SAQ =";
    int in_sentence = 0;
    // The closing is measured along with the text, so the message lasts at least the time asked
    // for at exact timing and overshoots by no more than its last word with punctuation. Stretched
    // gaps make the actual sending longer.
    while (keyed_dots(text + closing) < dots) {
        text += ' ';
        const int k = kind(rng);
        if (k == 0) {
            text += FIGURES[figure(rng)];
        } else if (k == 1) {
            for (int i = 0; i < 4; ++i) {
                text += static_cast<char>(digit(rng));
            }
        } else {
            text += WORDS[word(rng)];
        }
        ++in_sentence;
        // No sentence ends before its fourth word; from then on the chance is three in ten per
        // word. The count is tested first, so shorter sentences use up no draw.
        if (in_sentence >= 4 && kind(rng) < 3) {
            text += kind(rng) < 7 ? "." : ",";
            in_sentence = 0;
        }
    }
    return text + closing;
}

// Sets the keying's scatter, stretch, weight and drift, leaving speed and dash ratio alone. These
// replace earlier values, but the carrier is shifted from where it stands, so a second call moves
// it again.
void light_hand(Scene &scene, std::mt19937_64 &rng) {
    auto uniform = [&rng](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng);
    };
    Keying &k = scene.keying;
    k.jitter = uniform(0.05, 0.15);
    k.gap_stretch = uniform(0.05, 0.3);
    k.weight = uniform(0.0, 0.1);
    k.speed_drift = uniform(0.02, 0.05);
    k.speed_drift_period_s = uniform(20.0, 60.0);
    scene.carrier_hz += uniform(-0.4, 0.4);
    scene.carrier_drift_hz = uniform(0.1, 0.3);
    scene.carrier_drift_period_s = uniform(60.0, 180.0);
}

// Jitter and wander are fixed and just the dash ratio and weight are drawn. A negative weight
// shortens marks and widens gaps.
void heavy_hand(Scene &scene, std::mt19937_64 &rng) {
    Keying &k = scene.keying;
    k.jitter = 0.2;
    k.speed_wander = 0.1;
    k.dash_ratio = std::uniform_real_distribution<double>(2.6, 3.6)(rng);
    k.weight = std::uniform_real_distribution<double>(-0.15, 0.2)(rng);
}

namespace {

double uniform(std::mt19937_64 &rng, double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
}

} // namespace

// Widens the gaps between letters and words while the characters themselves keep their speed.
void farnsworth_spacing(Keying &keying, std::mt19937_64 &rng) {
    keying.letter_gap_factor = uniform(rng, 1.5, 2.5);
    // A word gap stays clearly longer than a letter gap, or no one could tell words apart.
    const double shortest = std::max(1.0, 1.6 * 3.0 * keying.letter_gap_factor / 7.0);
    // With a letter factor of 2.5, a letter gap is 7.5 dots; the lower limit is then 1.6 x 7.5 / 7
    // = 1.71, a word gap of 12 dots.
    keying.word_gap_factor = uniform(rng, shortest, 3.0);
}

// At the upper end a dot lasts 1.45 units and the gap inside a character 0.55, so marks outweigh
// gaps clearly without reaching the floor in spread.
void heavy_weight(Keying &keying, std::mt19937_64 &rng) {
    keying.weight = uniform(rng, 0.2, 0.45);
    keying.dash_ratio = uniform(rng, 2.4, 3.8);
}

void receiver_agc(Scene &scene, std::mt19937_64 &rng) {
    scene.agc.depth_db = uniform(rng, 3.0, 15.0);
    scene.agc.attack_s = uniform(rng, 0.002, 0.02);
    scene.agc.release_s = uniform(rng, 0.2, 1.5);
}

void receiver_filter(Scene &scene, std::mt19937_64 &rng) {
    NoiseColour &c = scene.noise_colour;
    c.width_hz = uniform(rng, 150.0, 600.0);
    // Drawn after the width because its range depends on it: a 300 Hz filter sits at most 100 Hz
    // off the carrier, which thus stays inside the half width of a section.
    c.centre_offset_hz = uniform(rng, -c.width_hz / 3.0, c.width_hz / 3.0);
    c.sections = std::uniform_int_distribution<int>(2, 4)(rng);
    c.floor_db = uniform(rng, -40.0, -25.0);
}

void drifting_tone(Scene &scene, std::mt19937_64 &rng) {
    scene.carrier_hz += uniform(rng, -50.0, 50.0);
    const double slope = uniform(rng, 0.05, 0.3);
    // Rising and falling are equally likely. At 0.3 Hz per second the tone moves 30 Hz in 100 s.
    scene.carrier_slope_hz_per_s = std::bernoulli_distribution(0.5)(rng) ? slope : -slope;
}

// Appends a second station that answers after a pause of 1 to 5 s, up to 10 dB stronger than the
// first and 3 to 30 Hz beside it. Calling it again adds a further reply after this one.
void contact_reply(Scene &scene, std::mt19937_64 &rng, double seconds) {
    // A scratch scene, so that light_hand can draw a second operator without touching the first;
    // its carrier settings are dropped and just the keying is used.
    Scene other;
    light_hand(other, rng);
    Sender reply;
    reply.keying = other.keying;
    reply.keying.wpm = uniform(rng, 12.0, 25.0);
    const double apart = uniform(rng, 3.0, 30.0);
    reply.carrier_offset_hz = std::bernoulli_distribution(0.5)(rng) ? apart : -apart;
    reply.level_db = uniform(rng, 0.0, 10.0);
    reply.pause_s = uniform(rng, 1.0, 5.0);
    // The reply's own header: the station called, then its own call.
    static constexpr std::array<std::string_view, 4> CALLS = {"SM5BSZ", "DL0AB", "OH2XYZ", "G3ABC"};
    const std::string_view call =
        CALLS[std::uniform_int_distribution<std::size_t>(0, CALLS.size() - 1)(rng)];
    const std::string body = saq_message(rng, seconds, reply.keying.wpm);
    // Must match the opening that saq_message writes, character for character in length, as it is
    // cut off by length and not by search.
    const std::string header = "VVV VVV CQ CQ DE SAQ SAQ =";
    reply.text = "SAQ SAQ DE " + std::string(call) + " " + std::string(call) + " =" +
                 body.substr(header.size());
    scene.followers.push_back(std::move(reply));
}

// Draws a scene from wide ranges, with each disturbance switched on by its own chance. What is not
// chosen keeps the scene's earlier setting.
void wide_world(Scene &scene, std::mt19937_64 &rng) {
    auto chance = [&rng](double p) { return std::bernoulli_distribution(p)(rng); };
    Keying &k = scene.keying;
    // Has to come before the lines below, which overwrite its weight; its jitter, gap stretch and
    // drifts remain.
    if (chance(0.6)) {
        light_hand(scene, rng);
    }
    k.wpm = uniform(rng, 5.0, 35.0);
    k.letter_gap_factor = uniform(rng, 1.0, 2.5);
    // The same limit as in farnsworth_spacing. For a letter factor of 1.0 it works out at 0.69, so
    // here the lower bound of 1.0 takes effect and a word gap does not fall below 7 dots.
    k.word_gap_factor = uniform(rng, std::max(1.0, 1.6 * 3.0 * k.letter_gap_factor / 7.0), 3.0);
    k.weight = uniform(rng, -0.45, 0.45);
    k.dash_ratio = uniform(rng, 2.4, 3.8);
    if (chance(0.5)) {
        receiver_agc(scene, rng);
    }
    if (chance(0.5)) {
        receiver_filter(scene, rng);
    }
    if (chance(0.3)) {
        scene.atmospherics_per_s = uniform(rng, 1.0, 8.0);
    }
    if (chance(0.3)) {
        scene.fading_hz = uniform(rng, 0.05, 0.3);
        scene.fading_k_db = uniform(rng, 0.0, 10.0);
    }
    // Both branches move the carrier by up to 50 Hz; the first adds a steady slope as well.
    if (chance(0.5)) {
        drifting_tone(scene, rng);
    } else {
        scene.carrier_hz += uniform(rng, -50.0, 50.0);
    }
}

} // namespace telmir::synth
