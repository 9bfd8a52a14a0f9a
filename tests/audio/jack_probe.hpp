// A JACK client of the tests' own beside the program's: it records what reaches its input port
// and plays a prepared signal from its output port, sample for sample in the server's cycles.
#pragma once

#include <jack/types.h>

#include <atomic>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace telmir::test {

class JackProbe {
public:
    // Connects to the server named by JACK_DEFAULT_SERVER as client `name`, with the ports
    // `name`:in and `name`:out. Records up to `capacity` samples. Throws std::runtime_error.
    explicit JackProbe(const std::string &name = "probe", std::size_t capacity = 48000 * 40);
    ~JackProbe();

    JackProbe(const JackProbe &) = delete;
    JackProbe &operator=(const JackProbe &) = delete;

    // jack_connect between two full port names; throws when JACK refuses.
    void connect(const std::string &from, const std::string &to);
    // Full names of the ports matching a regular expression, in JACK's order ("TELMIR:in_3"):
    // PortAudio numbers the ports of every new stream on from the last.
    std::vector<std::string> ports(const std::string &pattern) const;

    // Starts recording the input port afresh.
    void record();
    // What has been recorded since record().
    std::vector<float> recorded() const;

    // Plays `samples` from the output port from the next cycle on (silence before and after).
    // Waits for a playback still running to end first.
    void play(std::span<const float> samples);
    bool playing() const { return _play_state.load(std::memory_order_acquire) != 0; }
    // The server's frame clock when the current or last playback started.
    std::uint32_t play_started_frame() const { return _play_started.load(); }
    // The server's frame clock when the current or last recording started.
    std::uint32_t record_started_frame() const { return _record_started.load(); }
    std::uint32_t frame_time() const;
    // Microseconds on the server's clock (jack_get_time) now and at a frame.
    std::uint64_t now_us() const;
    std::uint64_t frame_to_us(std::uint32_t frame) const;

private:
    static int _process(std::uint32_t frames, void *self);
    void _run_cycle(std::uint32_t frames);

    jack_client_t *_client = nullptr;
    jack_port_t *_in = nullptr;
    jack_port_t *_out = nullptr;

    std::vector<float> _recording;
    std::atomic<std::size_t> _recorded{0};
    std::atomic<int> _record_state{0}; // 1 while recording
    std::atomic<std::uint32_t> _record_started{0};

    std::vector<float> _signal;
    std::size_t _signal_length = 0;  // written while idle, read by the cycle while playing
    std::size_t _signal_pos = 0;     // the cycle's own while playing
    std::atomic<int> _play_state{0}; // 1 while playing
    std::atomic<std::uint32_t> _play_started{0};
};

// The first index from which `pattern` follows in `signal` within `tolerance` per sample, or
// npos.
std::size_t find_exact(std::span<const float> signal, std::span<const float> pattern,
                       float tolerance = 1e-6f, std::size_t from = 0);

// The frequency in 0.5 Hz steps between `low` and `high` where `samples` (at 48 kHz) carry most
// power, by a direct discrete Fourier sum.
double peak_frequency(std::span<const float> samples, double low, double high);

} // namespace telmir::test
