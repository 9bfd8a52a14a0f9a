// What a recording is read as: the antenna's band or a receiver's audio, and at which
// frequency, when the listener has not said.
#pragma once

#include "telmir/core/base/tuning_band.hpp"
#include "telmir/core/dsp/keyed_line.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace telmir {

class RecordingReader;

// A recording at a lower rate cannot hold the antenna's band (17.9 kHz needs 35.8 kHz): it is
// receiver audio.
inline constexpr int MIN_ANTENNA_RATE_HZ = 36000;

// The kind of a recording at `rate_hz` whose bands hold these keyed lines: receiver audio
// below MIN_ANTENNA_RATE_HZ; otherwise the kind whose band holds the stronger keyed line, the
// antenna when neither holds one.
InputKind guess_input(int rate_hz, const std::optional<KeyedLine> &antenna,
                      const std::optional<KeyedLine> &audio);

// What the listener said: the kind and the receive frequency, each perhaps not; and where each
// kind is tuned when the recording does not tell: the antenna always, receiver audio when no
// tone is keyed in it.
struct InputRequest {
    std::optional<InputKind> input;
    std::optional<double> carrier_hz;
    double antenna_hz = CARRIER;
    double audio_hz = AUDIO_CARRIER;
};

// How a recording is read, and how that was decided.
struct InputChoice {
    InputKind input = InputKind::Antenna;
    double carrier_hz = CARRIER;
    bool input_guessed = false;    // the kind was the guess's, not the listener's
    std::optional<KeyedLine> tone; // receiver audio's strongest keyed line, when it was sought
    bool surveyed = false;         // the recording was read once for it
};

// Whether choosing for a recording at `rate_hz` reads it first: when the kind is to be guessed
// from the bands, or receiver audio's tone is to be found.
bool needs_survey(const InputRequest &request, int rate_hz);

// A recording longer than this many of the survey's ten-second stretches is surveyed in as
// many stretches spread evenly over it, from its first sample to its last, rather than whole:
// enough to place a tone that drifts or changes hands over half an hour as the whole recording
// places it, at a cost that does not grow with the length. When the stretches hold no keyed
// line in either band (a short transmission that fell between them), the whole recording is
// surveyed after all.
inline constexpr std::int64_t SURVEY_STRETCHES = 32;

// Samples at RATE that surveying a recording of `frames` samples in `stretches` stretches
// plans to read: all of them, or the spread stretches of a long one (the progress's length).
std::int64_t survey_length(std::int64_t frames, std::int64_t stretches = SURVEY_STRETCHES);

// Sees the survey's progress after every block it reads, in samples at RATE of survey_length
// (never going back, survey_length at its end); may throw to stop.
using SurveyObserver = std::function<void(std::int64_t surveyed)>;

// Decides for the recording `reader` streams, surveying it first when needs_survey says so
// (the reader is then spent: decoding opens the file again): the kind the listener said, else
// the guess; the frequency the listener said, else for receiver audio its strongest keyed line
// in the tone band (the request's audio_hz when none is keyed) and for the antenna the
// request's antenna_hz.
InputChoice choose_input(RecordingReader &reader, const InputRequest &request,
                         const SurveyObserver &observer = {},
                         std::int64_t stretches = SURVEY_STRETCHES);

} // namespace telmir
