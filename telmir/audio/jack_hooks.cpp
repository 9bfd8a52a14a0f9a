// JACK's message handlers and PortAudio's JACK client name, for builds whose PortAudio reaches
// JACK.
#include "telmir/audio/back_end_hooks.hpp"

#include <jack/jack.h>
#include <pa_jack.h>

namespace telmir {

namespace {

extern "C" void ignore_jack_message(const char * /*message*/) {}

} // namespace

void quiet_jack() noexcept {
    // PortAudio installs an error handler of its own once it reaches a server, which keeps the
    // text for its error reports and prints nothing; this one covers the probes before that
    // and the ALSA plugin's own JACK clients.
    jack_set_error_function(ignore_jack_message);
    jack_set_info_function(ignore_jack_message);
}

void name_jack_client(const char *name) noexcept {
    PaJack_SetClientName(name);
}

} // namespace telmir
