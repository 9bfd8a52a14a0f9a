#include "telmir/audio/audio_library.hpp"

#include <fmt/format.h>
#include <portaudio.h>

namespace telmir {

namespace {

// Lives from the first use until static destruction at exit, after every stream has been
// closed with its window.
class AudioLibrary {
public:
    AudioLibrary() {
        const PaError error = Pa_Initialize();
        if (error == paNoError) {
            _available = true;
            return;
        }
        _error = Pa_GetErrorText(error);
        const PaHostErrorInfo *host = Pa_GetLastHostErrorInfo();
        if (error == paUnanticipatedHostError && host != nullptr && host->errorText != nullptr &&
            host->errorText[0] != '\0')
            _error = fmt::format("{}: {}", _error, host->errorText);
    }

    ~AudioLibrary() {
        if (_available)
            Pa_Terminate();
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
