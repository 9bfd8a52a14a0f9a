#pragma once

// The two kinds of input the receiver takes, and the band in which each is shown and tuned.

#include "telmir/core/base/constants.hpp"

#include <optional>
#include <string_view>

namespace telmir {

// What reaches the sound card: the antenna's VLF band with the carrier itself, or the audio
// output of a receiver (or a web SDR) tuned to the station in CW mode, in which the keying is
// a tone of a few hundred hertz.
enum class InputKind { Antenna, Audio };

// Receive frequency range of receiver audio in Hz: the tones a receiver's CW or SSB filter
// passes.
inline constexpr int AUDIO_TUNE_MIN = 200;
inline constexpr int AUDIO_TUNE_MAX = 3000;
// Default receive frequency of receiver audio in Hz: a receiver's usual CW pitch.
inline constexpr double AUDIO_CARRIER = 700.0;

// The range a receive frequency is tuned in and every view shows, and where tuning goes back to.
struct TuningBand {
    InputKind kind;
    int min_hz;
    int max_hz;
    double default_hz;

    constexpr double span_hz() const noexcept { return max_hz - min_hz; }
    constexpr bool operator==(const TuningBand &) const = default;
};

inline constexpr TuningBand ANTENNA_BAND{InputKind::Antenna, TUNE_MIN, TUNE_MAX, CARRIER};
inline constexpr TuningBand AUDIO_BAND{InputKind::Audio, AUDIO_TUNE_MIN, AUDIO_TUNE_MAX,
                                       AUDIO_CARRIER};

constexpr const TuningBand &tuning_band(InputKind kind) noexcept {
    return kind == InputKind::Audio ? AUDIO_BAND : ANTENNA_BAND;
}

// Names of the kinds, as the setting `input_kind` and telmir-decode's --input spell them.
inline constexpr std::string_view INPUT_ANTENNA = "antenna";
inline constexpr std::string_view INPUT_AUDIO = "audio";

constexpr std::string_view input_name(InputKind kind) noexcept {
    return kind == InputKind::Audio ? INPUT_AUDIO : INPUT_ANTENNA;
}

// The kind `name` names; no value for any other text.
constexpr std::optional<InputKind> input_kind(std::string_view name) noexcept {
    if (name == INPUT_ANTENNA) {
        return InputKind::Antenna;
    }
    if (name == INPUT_AUDIO) {
        return InputKind::Audio;
    }
    return std::nullopt;
}

} // namespace telmir
