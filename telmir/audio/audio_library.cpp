#include "telmir/audio/audio_library.hpp"

#include <fmt/format.h>
#include <portaudio.h>

#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace telmir {

namespace {

// While it starts, the library probes every sound server and device it knows, and their
// back ends write their complaints (no JACK server, an unusable ALSA card) straight to the
// standard error stream, even for --help. What matters is the library's own result, kept
// as the load error text, so the chatter is kept off the terminal meanwhile. This runs at
// start-up, before any other thread writes there.
class QuietStandardError {
public:
    QuietStandardError() {
#ifndef _WIN32
        std::fflush(stderr);
        _saved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (_saved >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
#endif
    }

    ~QuietStandardError() {
#ifndef _WIN32
        if (_saved < 0)
            return;
        std::fflush(stderr);
        dup2(_saved, STDERR_FILENO);
        close(_saved);
#endif
    }

    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    [[maybe_unused]] int _saved = -1;
};

// Lives from the first use until static destruction at exit, after every stream has been
// closed with its window.
class AudioLibrary {
public:
    AudioLibrary() {
        const PaError error = initialise();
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
    static PaError initialise() {
        const QuietStandardError quiet;
        return Pa_Initialize();
    }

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
