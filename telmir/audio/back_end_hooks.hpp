// What the audio library's back ends need before PortAudio starts them: their complaints kept
// off the terminal, and the name under which the program appears to a JACK server. Each
// function does nothing where its back end is not built in.
#pragma once

namespace telmir {

// While PortAudio probes every sound card and sound server it knows, ALSA and JACK write each
// failed probe (no card, no server running) to standard error. The program reports what
// matters itself, so their error and information handlers are replaced by silent ones.
void quiet_alsa() noexcept;
void quiet_jack() noexcept;

// The JACK client name PortAudio registers, so that users find the program's ports under it.
// Takes effect only before PortAudio is initialised.
void name_jack_client(const char *name) noexcept;

// PortAudio's JACK host can neither use nor close its client once that client's server has gone
// (closing it then aborts inside the library). A client of the program's own, without ports,
// watches the server PortAudio reached: watch_jack_server starts watching it (when PortAudio
// reached one), jack_server_lost tells whether it has gone since, and unwatch_jack_server ends
// the watch before PortAudio is terminated.
void watch_jack_server() noexcept;
bool jack_server_lost() noexcept;
void unwatch_jack_server() noexcept;

} // namespace telmir
