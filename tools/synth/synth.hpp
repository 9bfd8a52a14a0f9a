#pragma once

// Synthetic VLF band recordings with a keyed carrier of known text, for decoder measurements
// and demo files. Everything is drawn from one seeded generator, so a scene renders the same
// samples on every run and every machine with the same standard library.

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace telmir::synth {

inline constexpr double RATE_HZ = 48000.0;
// Width of the receive band in which the signal-to-noise ratio is stated.
inline constexpr double SNR_BAND_HZ = 220.0;

// How the text is keyed. All lengths are in dots of the nominal speed.
struct Keying {
    double wpm = 14.0;         // dot = 1.2 / wpm seconds
    double dash_ratio = 3.0;   // dash length in dots
    double weight = 0.0;       // added to every mark and taken from every gap (heavy keying > 0)
    double jitter = 0.0;       // standard deviation of each mark and element gap, in dots
    double speed_wander = 0.0; // relative standard deviation of the sender's drifting speed
    // A hand's slow change of pace: relative amplitude of a sinusoidal speed change with this
    // period (0 = none).
    double speed_drift = 0.0;
    double speed_drift_period_s = 40.0;
    double gap_stretch = 0.0; // character and word gaps made longer by this share of themselves
    double edge_s = 0.005;    // raised-cosine rise and fall time, centred on each key change
};

// One key-down interval, in seconds from the start of the recording (before edge shaping).
struct Mark {
    double start_s;
    double end_s;
};

// Everything on the band: the keyed station and what disturbs it.
struct Scene {
    std::string text; // letters, digits, ITU punctuation and spaces
    Keying keying;
    double carrier_hz = 17200.0; // frequency of the keyed station
    // Slow sinusoidal drift of the carrier round carrier_hz: peak deviation and period.
    double carrier_drift_hz = 0.0;
    double carrier_drift_period_s = 90.0;
    double snr_db = 10.0;         // carrier power over noise power in SNR_BAND_HZ
    double noise_rms = 0.05;      // white noise over the whole 0..24 kHz band; 0 = none
    double clean_amplitude = 0.1; // carrier amplitude when there is no noise
    double lead_s = 1.0;          // silence before the first mark
    double tail_s = 1.5;          // silence after the last mark
    double min_duration_s = 0.0;  // pad the recording to at least this long
    bool steady_carrier = false;  // an unkeyed carrier for the whole recording instead of text
    // Slow fading: complex Rician gain with this rate (0 = none) and steady-to-scattered power
    // ratio in dB (very negative = Rayleigh, deep fades). Mean power stays that of the carrier.
    double fading_hz = 0.0;
    double fading_k_db = -100.0;
    // Impulsive atmospherics: Poisson arrivals, decaying broadband bursts whose peak is
    // log-normal round `atmospherics_db` above the noise rms.
    double atmospherics_per_s = 0.0;
    double atmospherics_db = 26.0;
    // Mains-harmonic comb (50 Hz with a slow wander) over 16.5..17.9 kHz: each line this many
    // dB (+-3 dB at random) relative to the carrier's power; -inf = none.
    double mains_db = -std::numeric_limits<double>::infinity();
    double mains_wander = 1e-4; // relative swing of the grid frequency (25 s period)
    // Two MSK stations at 16.4 and 18.1 kHz, each this many dB above the carrier; -inf = none.
    double neighbours_db = -std::numeric_limits<double>::infinity();
    std::uint64_t seed = 1;
};

struct Recording {
    std::vector<float> samples; // RATE_HZ, nominal full scale 1.0 (not clipped)
    std::vector<Mark> marks;
    double carrier_amplitude = 0.0;
};

// International Morse code of one character ("." and "-"), empty if it has none.
std::string_view morse_code(char c) noexcept;

// Key-down intervals for `text`, the first starting at `start_s`. Throws
// std::invalid_argument naming a character that has no Morse code.
std::vector<Mark> key_text(std::string_view text, const Keying &keying, std::mt19937_64 &rng,
                           double start_s);

// Carrier amplitude that gives `snr_db` in SNR_BAND_HZ over white noise of `noise_rms`.
double amplitude_for_snr(double snr_db, double noise_rms) noexcept;

Recording render(const Scene &scene);

// Text in the manner of a commemorative transmission: calls, a message of plain-language and
// number groups between "=" signs, and the closing, about `words` words long.
std::string random_message(std::mt19937_64 &rng, int words);

// A message as an operator sends it: the VVV/CQ/DE SAQ header, plain-language sentences with
// figures and punctuation between "=" signs, and the closing, lasting about `seconds` at `wpm`.
std::string saq_message(std::mt19937_64 &rng, double seconds, double wpm);

// Length of `text` keyed without timing errors, in dots (no gap after the last mark).
double keyed_dots(std::string_view text);

// An operator's light hand, drawn at random: each mark and gap spread by 5-15 % of a dot,
// character and word gaps 5-30 % longer, marks 0-10 % of a dot heavier, the speed changing by
// 2-5 % over 20-60 s, and the carrier up to 0.4 Hz off and drifting by 0.1-0.3 Hz.
void light_hand(Scene &scene, std::mt19937_64 &rng);
// A careless or tired hand: wide spread, wandering speed, odd dash ratio and weight.
void heavy_hand(Scene &scene, std::mt19937_64 &rng);

} // namespace telmir::synth
