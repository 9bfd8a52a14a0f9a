// JACK's message handlers and PortAudio's JACK client name, for builds whose PortAudio reaches
// JACK.
#include "telmir/audio/back_end_hooks.hpp"

#include <atomic>

#include <jack/jack.h>
#include <pa_jack.h>
#include <portaudio.h>

#include "telmir/audio/audio_library.hpp"

namespace telmir {

namespace {

extern "C" void ignore_jack_message(const char * /*message*/) {}

// GUI thread, apart from the flag, which JACK's own thread sets.
jack_client_t *watch_client = nullptr;
std::atomic<bool> server_lost{false};

extern "C" void watched_server_gone(void * /*arg*/) {
    server_lost.store(true);
}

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

void watch_jack_server() noexcept {
    if (watch_client != nullptr || Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0)
        return;
    // Not activated, so it runs nothing; JACK tells it all the same when its server goes.
    watch_client = jack_client_open(AUDIO_WATCH_CLIENT_NAME, JackNoStartServer, nullptr);
    if (watch_client == nullptr) {
        // Gone between PortAudio's client and this one.
        server_lost.store(true);
        return;
    }
    jack_on_shutdown(watch_client, watched_server_gone, nullptr);
}

bool jack_server_lost() noexcept {
    return server_lost.load();
}

void unwatch_jack_server() noexcept {
    if (watch_client != nullptr)
        jack_client_close(watch_client);
    watch_client = nullptr;
    server_lost.store(false);
}

} // namespace telmir
