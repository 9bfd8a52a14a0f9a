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

} // namespace telmir
