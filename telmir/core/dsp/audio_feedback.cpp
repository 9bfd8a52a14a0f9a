/*
 * Synthesises a short two-note chime as float samples. Each note is appended to one buffer as a
 * sine that starts at phase zero under its own fade, so the notes join at silence without a click.
 */
#include "telmir/core/dsp/audio_feedback.hpp"

#include "telmir/core/dsp/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace telmir {

namespace {

constexpr double FADE_S = 0.008;

struct Note {
    double frequency_hz;
    double duration_s;
};

constexpr Note NOTES[] = {{880.0, 0.09}, {1320.0, 0.15}};

// sin² from 0 to 1 over `fade` points, both ends included; a single point is 0.
std::vector<double> fade_ramp(std::size_t fade) {
    std::vector<double> ramp(fade, 0.0);
    // Starts at 1, so a fade of one point never divides by fade - 1 = 0.
    for (std::size_t k = 1; k < fade; ++k) {
        const double s = std::sin(static_cast<double>(k) * (std::numbers::pi / 2.0) /
                                  static_cast<double>(fade - 1));
        ramp[k] = s * s;
    }
    return ramp;
}

void append_note(const Note &note, double rate, std::vector<float> &out) {
    const auto count = static_cast<std::size_t>(round_half_even(rate * note.duration_s));
    // At most half the note, so the two fades never overlap. At 48 kHz the first note has 4320
    // samples and fades over 384 at each end; a rate so low that the fade rounds to 0 leaves the
    // envelope at 1.
    const std::size_t fade =
        std::min(static_cast<std::size_t>(round_half_even(rate * FADE_S)), count / 2);
    const std::vector<double> ramp = fade_ramp(fade);
    for (std::size_t n = 0; n < count; ++n) {
        double envelope = 1.0;
        if (n < fade) {
            envelope = ramp[n];
        } else if (n >= count - fade) {
            envelope = ramp[count - 1 - n];
        }
        const double t = static_cast<double>(n) / rate;
        const double phase = 2.0 * std::numbers::pi * note.frequency_hz * t;
        out.push_back(static_cast<float>(CHIME_AMPLITUDE * std::sin(phase) * envelope));
    }
}

} // namespace

std::vector<float> output_chime(int rate) {
    if (rate <= 0) {
        throw std::invalid_argument("Sample rate must be positive");
    }
    std::vector<float> out;
    for (const Note &note : NOTES) {
        append_note(note, static_cast<double>(rate), out);
    }
    return out;
}

} // namespace telmir
