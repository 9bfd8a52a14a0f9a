/*
 * Keeps PortAudio's initialisation state in one function-local static, built on the first call to
 * library(). Building it runs the hooks, then Pa_Initialize, and stores the outcome that later
 * queries read. jack_through_own_client asks the hooks directly and initialises nothing.
 */
#include "telmir/audio/audio_library.hpp"

#include <portaudio.h>

#include "telmir/audio/audio_error.hpp"
#include "telmir/audio/audio_stream.hpp"
#include "telmir/audio/back_end_hooks.hpp"

namespace telmir {

namespace {

class AudioLibrary {
public:
    AudioLibrary() {
        quiet_alsa();
        quiet_jack();
        name_jack_client(AUDIO_CLIENT_NAME);
        _initialise();
    }

    AudioLibrary(const AudioLibrary &) = delete;
    AudioLibrary &operator=(const AudioLibrary &) = delete;

    bool reinitialise() {
        // A failed initialisation also ends here, so it is never retried.
        if (!_available || jack_server_lost() || audio_streams_open() || audio_streams_abandoned())
            return false;
        // With JACK built in this also clears the lost flag, so the check above must come first.
        unwatch_jack_server();
        Pa_Terminate();
        _initialise();
        return true;
    }

    bool available() const { return _available; }
    const std::string &error() const { return _error; }

private:
    void _initialise() {
        const PaError error = Pa_Initialize();
        _available = error == paNoError;
        _error = _available ? std::string() : audio_error_text(error);
        if (_available)
            watch_jack_server();
    }

    bool _available = false;
    std::string _error;
};

AudioLibrary &library() {
    static AudioLibrary instance;
    return instance;
}

} // namespace

void initialise_audio_library() {
    library();
}

bool reinitialise_audio_library() {
    return library().reinitialise();
}

bool jack_through_own_client() noexcept {
    return jack_server_lost();
}

bool audio_library_available() {
    return library().available();
}

// The reference stays valid, but a later reinitialise() may rewrite the text behind it.
const std::string &audio_import_error() {
    return library().error();
}

} // namespace telmir
