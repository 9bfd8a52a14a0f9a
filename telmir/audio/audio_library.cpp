/*
 * Initialises PortAudio in the constructor of a function-local static that the public functions
 * reach through library(), so whichever is called first does the work and later calls read the
 * stored outcome.
 */
#include "telmir/audio/audio_library.hpp"

#include <portaudio.h>

#include "telmir/audio/audio_error.hpp"
#include "telmir/audio/back_end_hooks.hpp"

namespace telmir {

namespace {

class AudioLibrary {
public:
    AudioLibrary() {
        // These hooks must precede Pa_Initialize, which probes the host back ends and can already
        // print messages or open a JACK client.
        quiet_alsa();
        quiet_jack();
        name_jack_client(AUDIO_CLIENT_NAME);
        const PaError error = Pa_Initialize();
        if (error == paNoError)
            _available = true;
        else
            _error = audio_error_text(error);
    }

    AudioLibrary(const AudioLibrary &) = delete;
    AudioLibrary &operator=(const AudioLibrary &) = delete;

    bool available() const { return _available; }
    const std::string &error() const { return _error; }

private:
    bool _available = false;
    std::string _error;
};

const AudioLibrary &library() {
    static const AudioLibrary instance;
    return instance;
}

} // namespace

void initialise_audio_library() {
    library();
}

bool audio_library_available() {
    return library().available();
}

const std::string &audio_import_error() {
    return library().error();
}

} // namespace telmir
