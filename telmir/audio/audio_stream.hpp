// One PortAudio callback stream feeding or fed by a SharedAudio: 48 kHz, 32-bit float
// interleaved, 2048 frames per buffer.
#pragma once

#include <memory>

namespace telmir {

class JackStream;
class SharedAudio;

// Whether a stream is open now, and whether one was ever given up (it could not be stopped):
// PortAudio may be terminated only when neither is true.
bool audio_streams_open() noexcept;
bool audio_streams_abandoned() noexcept;

class AudioStream {
public:
    enum class Direction { Input, Output };

    // Opens a stream on PortAudio device `device` with `channels` channels whose callback is
    // SharedAudio::input_cb or output_cb. Not started. A JACK device whose server PortAudio has
    // lost is opened on the program's own JACK client instead (JackStream). Throws AudioError,
    // worded by the library.
    // The stream shares ownership of `shared`: a stream that cannot be stopped keeps what its
    // callback may still touch alive.
    AudioStream(Direction direction, int device, int channels, std::shared_ptr<SharedAudio> shared);
    // Stops and closes the stream if that has not happened yet (see shutdown).
    ~AudioStream();

    AudioStream(const AudioStream &) = delete;
    AudioStream &operator=(const AudioStream &) = delete;

    // Throws AudioError.
    void start();
    // Whether PortAudio still runs the stream. A stream that stops by itself has lost its
    // device (a sound server that went away, a card that was unplugged).
    bool active() const noexcept;
    // Closes a stream that is not running. Throws AudioError.
    void close();
    // Stops the stream, then closes it; a failed stop skips the close. Errors are ignored.
    void shutdown() noexcept;

    int channels() const noexcept;

    // What the callbacks reach through PortAudio's user data (defined with them).
    struct Context;

private:
    void *_stream = nullptr; // PaStream, or null once closed or given up
    std::shared_ptr<Context> _context;
    std::unique_ptr<JackStream> _jack; // in place of _stream, see the constructor
};

} // namespace telmir
