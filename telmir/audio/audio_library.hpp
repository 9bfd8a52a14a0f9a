// Process-wide state of the audio library: initialised once at start-up, fixed for the run.
#pragma once

#include <string>

namespace telmir {

// The name under which the program's streams appear to a sound server (JACK's client name).
inline constexpr const char *AUDIO_CLIENT_NAME = "TELMIR";
// The port-less JACK client that watches PortAudio's server (back_end_hooks.hpp).
inline constexpr const char *AUDIO_WATCH_CLIENT_NAME = "TELMIR-watch";

// Initialises PortAudio for the rest of the process. Only the first call does anything; a
// failure is remembered, never thrown, so the program runs on without audio and reports it
// when the streams are started. PortAudio is not terminated at exit: the operating system
// reclaims it, and terminating it after a JACK server has gone away aborts inside the library.
void initialise_audio_library();

// For a reconnect: terminates PortAudio and initialises it again, so that its device lists are
// made afresh (a USB card plugged in again, a sound server started again), unless that cannot
// be done safely: while a stream is open or was given up (audio_streams_abandoned), or once the
// JACK server PortAudio reached has gone away, PortAudio stays as it is, and JACK devices are
// then reached through a client of the program's own (JackStream). Returns whether it was done.
// A new initialisation that fails leaves the library unavailable with its error text.
bool reinitialise_audio_library();

// Whether PortAudio's JACK devices are to be reached through the program's own client.
bool jack_through_own_client() noexcept;

// Whether the audio library could be initialised. Initialises it first if nobody has yet.
bool audio_library_available();

// AUDIO_IMPORT_ERROR: empty when the library is available, otherwise the text of the error
// with which initialising it failed, worded by the library. Initialises it first if nobody
// has yet.
const std::string &audio_import_error();

} // namespace telmir
