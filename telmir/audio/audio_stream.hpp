// One PortAudio callback stream feeding or fed by a SharedAudio: 48 kHz, 32-bit float
// interleaved, 2048 frames per buffer.
#pragma once

#include <memory>

namespace telmir {

class SharedAudio;

class AudioStream {
public:
    enum class Direction { Input, Output };

    // Opens a stream on PortAudio device `device` with `channels` channels whose callback is
    // SharedAudio::input_cb or output_cb. Not started. Throws AudioError, worded by the library.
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
};

} // namespace telmir
