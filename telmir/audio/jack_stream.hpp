// Streams of a JACK client of the program's own, for when PortAudio's JACK host has lost its
// server: PortAudio reaches JACK only through the client it opened when it was initialised, and
// can neither use nor close that client once its server has gone, so a JACK server started
// again is reached this way instead.
#pragma once

#include <memory>
#include <string>

namespace telmir {

class SharedAudio;

class JackStream {
public:
    // Whether the program is built with JACK.
    static bool supported() noexcept;

    // Opens ports on the program's own JACK client (named AUDIO_CLIENT_NAME, opened with the
    // first stream and closed with the last) for `channels` channels of the JACK client
    // `device` (PortAudio's device name for it), whose callback is SharedAudio::input_cb (in
    // blocks of BLOCK_FRAMES, whatever the server's period) or output_cb. Not started. Throws
    // AudioError, worded by JACK, when no server answers or the device lacks the channels.
    JackStream(bool input, const std::string &device, int channels,
               std::shared_ptr<SharedAudio> shared);
    ~JackStream();

    JackStream(const JackStream &) = delete;
    JackStream &operator=(const JackStream &) = delete;

    // Connects the ports to the device's and lets the callback run. Throws AudioError.
    void start();
    // Whether the callback runs: false before start, after shutdown and once the server has
    // gone away.
    bool active() const noexcept;
    // Stops the callback and removes the ports; never waits on a server that has gone away.
    void shutdown() noexcept;
    int channels() const noexcept;

    struct Ports; // the stream's ports and buffers, reached by the client's process callback

private:
    std::shared_ptr<Ports> _ports;
};

} // namespace telmir
