// Process-wide state of the audio library: initialised once at start-up, fixed for the run.
#pragma once

#include <string>

namespace telmir {

// Initialises PortAudio for the rest of the process (terminated again at exit). Only the
// first call does anything; a failure is remembered, never thrown, so the program runs on
// without audio and reports it when the streams are started.
void initialise_audio_library();

// Whether the audio library could be initialised. Initialises it first if nobody has yet.
bool audio_library_available();

// AUDIO_IMPORT_ERROR: empty when the library is available, otherwise the text of the error
// with which initialising it failed, worded by the library. Initialises it first if nobody
// has yet.
const std::string &audio_import_error();

} // namespace telmir
