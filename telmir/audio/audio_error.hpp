// Failures of the audio library, worded by the library.
#pragma once

#include <stdexcept>
#include <string>

namespace telmir {

// A PortAudio call failed; the text is the library's own, shown to the user as it is.
class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// PortAudio's text for `error` (an int holding a PaError), with the host's own text added for
// an unanticipated host error, where PortAudio's alone says nothing.
std::string audio_error_text(int error);

// Throws AudioError with audio_error_text(error) unless `error` is paNoError.
void check_audio(int error);

} // namespace telmir
