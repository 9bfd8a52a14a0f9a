// Process-wide state of the audio library: initialised once at start-up, fixed for the run.
#pragma once

#include <string>

namespace telmir {

// The name under which the program's streams appear to a sound server (JACK's client name).
inline constexpr const char *AUDIO_CLIENT_NAME = "TELMIR";

// Initialises PortAudio for the rest of the process. Only the first call does anything; a
// failure is remembered, never thrown, so the program runs on without audio and reports it
// when the streams are started. PortAudio is never terminated: the operating system reclaims
// it at exit, and terminating it after a JACK server has gone away aborts inside the library.
void initialise_audio_library();

// Whether the audio library could be initialised. Initialises it first if nobody has yet.
bool audio_library_available();

// AUDIO_IMPORT_ERROR: empty when the library is available, otherwise the text of the error
// with which initialising it failed, worded by the library. Initialises it first if nobody
// has yet.
const std::string &audio_import_error();

} // namespace telmir
