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
    // Character and word gaps apart, as multiples of their length (before the stretch above):
    // slow hands and Farnsworth senders stretch the letter gaps far more than the elements.
    double letter_gap_factor = 1.0;
    double word_gap_factor = 1.0;
    double edge_s = 0.005; // raised-cosine rise and fall time, centred on each key change
};

// Another station keying after the scene's own (a contact), or the same one again later.
struct Sender {
    std::string text;
    Keying keying;
    double carrier_offset_hz = 0.0; // from the scene's carrier
    double level_db = 0.0;          // carrier power relative to the scene's carrier
    double pause_s = 2.0;           // from the previous sender's last mark to its first
};

// A receiver's automatic gain control ahead of the recording: its gain falls fast when the
// key goes down and recovers slowly, so the noise is `depth_db` lower during marks and rises
// after each one (most after a word or the end of a transmission). The signal-to-noise ratio
// within a mark is unchanged.
struct Agc {
    double depth_db = 0.0; // 0 = none
    double attack_s = 0.005;
    double release_s = 0.5;
};

// A receiver's filter shaping the noise: `sections` resonators at `centre_offset_hz` from the
// carrier with a -3 dB width of `width_hz` each, over a white floor `floor_db` below the
// passband. The noise density at the carrier is that of the white noise it replaces, so the
// signal-to-noise ratio stays as stated.
struct NoiseColour {
    double width_hz = 0.0; // 0 = white noise
    double centre_offset_hz = 0.0;
    int sections = 2;
    double floor_db = -30.0;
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
    // Steady drift of the carrier from the start of the recording (a satellite, a cooling
    // oscillator), in hertz per second.
    double carrier_slope_hz_per_s = 0.0;
    double snr_db = 10.0;         // carrier power over noise power in SNR_BAND_HZ
    double noise_rms = 0.05;      // white noise over the whole 0..24 kHz band; 0 = none
    double clean_amplitude = 0.1; // carrier amplitude when there is no noise
    double lead_s = 1.0;          // noise alone before the first mark
    double tail_s = 1.5;          // noise alone after the last mark
    // Digital silence (exact zeros: an unconnected input, a muted mixer) before the noise.
    double silence_s = 0.0;
    // A tuning carrier before the message: key down this long, then key up for
    // `tuning_gap_s` before the first mark. Its mark is not among the recording's marks.
    double tuning_s = 0.0;
    double tuning_gap_s = 1.5;
    double min_duration_s = 0.0; // pad the recording to at least this long
    bool steady_carrier = false; // an unkeyed carrier for the whole recording instead of text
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
    // Stations keying after this one in turn, in order.
    std::vector<Sender> followers;
    Agc agc;
    NoiseColour noise_colour;
    std::uint64_t seed = 1;
};

struct Recording {
    std::vector<float> samples; // RATE_HZ, nominal full scale 1.0 (not clipped)
    std::vector<Mark> marks;    // of the text sent, the followers' after the scene's own
    double carrier_amplitude = 0.0;
};

// Everything the scene sends, in order: its text and its followers', a space between.
std::string sent_text(const Scene &scene);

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

// What real senders and receivers do, each drawn at random:
// - Farnsworth spacing: letter gaps 1.5-2.5 times and word gaps up to 3 times their length
//   (always at least 1.6 letter gaps), elements as sent.
void farnsworth_spacing(Keying &keying, std::mt19937_64 &rng);
// - heavy weight: marks 0.2-0.45 of a dot longer, gaps as much shorter, dashes 2.4-3.8 dots.
void heavy_weight(Keying &keying, std::mt19937_64 &rng);
// - a receiver's AGC: the noise 3-15 dB lower during marks, release 0.2-1.5 s.
void receiver_agc(Scene &scene, std::mt19937_64 &rng);
// - a receiver's filter: 150-600 Hz wide, its centre up to a third of that off the carrier,
//   two to four resonators.
void receiver_filter(Scene &scene, std::mt19937_64 &rng);
// - a drifting tone: starting up to 50 Hz off the receive frequency and drifting by up to
//   0.3 Hz per second, towards it or away.
void drifting_tone(Scene &scene, std::mt19937_64 &rng);
// - a contact: a second light hand replies 1-5 s after the first, with its own message of
//   about `seconds`, 12-25 WPM, 3-30 Hz off the first's pitch, 0-10 dB stronger.
void contact_reply(Scene &scene, std::mt19937_64 &rng, double seconds);
// - all of the world at once: a hand or a machine at 5-35 WPM with any spacing and weight
//   above, and a receiver with or without AGC, filter, atmospherics, fading and drift.
void wide_world(Scene &scene, std::mt19937_64 &rng);

} // namespace telmir::synth
