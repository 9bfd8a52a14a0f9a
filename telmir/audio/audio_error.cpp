/*
 * Turns PortAudio's error codes into text and exceptions.
 */
#include "telmir/audio/audio_error.hpp"

#include <fmt/format.h>
#include <portaudio.h>

namespace telmir {

std::string audio_error_text(int error) {
    std::string text = Pa_GetErrorText(error);
    const PaHostErrorInfo *host = Pa_GetLastHostErrorInfo();
    // The host record describes the last host error, perhaps an earlier one, so it counts only for
    // this code.
    if (error == paUnanticipatedHostError && host != nullptr && host->errorText != nullptr &&
        host->errorText[0] != '\0')
        text = fmt::format("{}: {}", text, host->errorText);
    return text;
}

void check_audio(int error) {
    if (error != paNoError)
        throw AudioError(audio_error_text(error));
}

} // namespace telmir
