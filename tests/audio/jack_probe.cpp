/*
 * Runs a JACK client whose process callback records the input port into one buffer and plays
 * another to the output port, with two searches over sample arrays beside it. Both buffers get
 * their full size in the constructor, so a cycle only copies into existing storage. The calling
 * thread and JACK's process thread meet through atomics: a state of 1 hands a buffer to the cycle,
 * and the cycle sets the play state back to 0 once the signal is through.
 */
#include "jack_probe.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <thread>

#include <jack/jack.h>

namespace telmir::test {

JackProbe::JackProbe(const std::string &name, std::size_t capacity)
    : _recording(capacity), _signal(capacity) {
    jack_status_t status{};
    // JackNoStartServer keeps JACK from launching a server itself, so a missing one shows as a
    // null client.
    _client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (_client == nullptr)
        throw std::runtime_error("no JACK server to connect to");
    _in = jack_port_register(_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    _out = jack_port_register(_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // Set before activation, since cycles may run from then on; they keep `this`, so the probe
    // must stay at its address.
    jack_set_process_callback(_client, &JackProbe::_process, this);
    if (_in == nullptr || _out == nullptr || jack_activate(_client) != 0)
        throw std::runtime_error("JACK probe could not start");
}

JackProbe::~JackProbe() {
    // Ends the cycles while the buffers they use still exist.
    jack_deactivate(_client);
    jack_client_close(_client);
}

void JackProbe::connect(const std::string &from, const std::string &to) {
    // EEXIST means the two ports are already connected, which counts as success.
    if (const int error = jack_connect(_client, from.c_str(), to.c_str());
        error != 0 && error != EEXIST)
        throw std::runtime_error("cannot connect " + from + " to " + to);
}

std::vector<std::string> JackProbe::ports(const std::string &pattern) const {
    std::vector<std::string> names;
    // JACK gives a null-terminated array that the caller must free with jack_free, or null when
    // nothing matches, which leaves the list empty.
    if (const char **found = jack_get_ports(_client, pattern.c_str(), nullptr, 0)) {
        for (const char **name = found; *name != nullptr; ++name)
            names.emplace_back(*name);
        jack_free(static_cast<void *>(found));
    }
    return names;
}

std::uint32_t JackProbe::frame_time() const {
    return jack_frame_time(_client);
}

std::uint64_t JackProbe::now_us() const {
    return jack_get_time();
}

std::uint64_t JackProbe::frame_to_us(std::uint32_t frame) const {
    return jack_frames_to_time(_client, frame);
}

void JackProbe::record() {
    _record_state.store(0, std::memory_order_release);
    // The cycle may be half-way through an append: let it finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    _recorded.store(0, std::memory_order_release);
    _record_state.store(1, std::memory_order_release);
}

std::vector<float> JackProbe::recorded() const {
    // Pairs with the cycle's release store: the first n samples are complete, even while recording
    // goes on behind them.
    const std::size_t n = _recorded.load(std::memory_order_acquire);
    return {_recording.begin(), _recording.begin() + static_cast<std::ptrdiff_t>(n)};
}

void JackProbe::play(std::span<const float> samples) {
    while (playing())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A signal longer than the probe's capacity is cut to it. The plain fields below are published
    // by the release store of the state, so that store must come last.
    const std::size_t n = std::min(samples.size(), _signal.size());
    std::copy_n(samples.begin(), n, _signal.begin());
    _signal_length = n;
    _signal_pos = 0;
    _play_state.store(1, std::memory_order_release);
}

int JackProbe::_process(std::uint32_t frames, void *self) {
    static_cast<JackProbe *>(self)->_run_cycle(frames);
    return 0;
}

void JackProbe::_run_cycle(std::uint32_t frames) {
    const auto *in = static_cast<const float *>(jack_port_get_buffer(_in, frames));
    auto *out = static_cast<float *>(jack_port_get_buffer(_out, frames));
    if (_record_state.load(std::memory_order_acquire) == 1) {
        const std::size_t at = _recorded.load(std::memory_order_relaxed);
        if (at == 0)
            _record_started.store(jack_last_frame_time(_client));
        // A full buffer drops the rest: with room for 1000 samples, 900 recorded and a cycle of
        // 256, 100 are kept and later cycles add none.
        const std::size_t n = std::min<std::size_t>(frames, _recording.size() - at);
        std::copy_n(in, n, _recording.begin() + static_cast<std::ptrdiff_t>(at));
        _recorded.store(at + n, std::memory_order_release);
    }
    // Silence first, so a signal ending within the cycle is followed by zeros, not by leftovers of
    // the port buffer.
    std::fill_n(out, frames, 0.0f);
    if (_play_state.load(std::memory_order_acquire) == 1) {
        if (_signal_pos == 0)
            _play_started.store(jack_last_frame_time(_client));
        const std::size_t n = std::min<std::size_t>(frames, _signal_length - _signal_pos);
        std::copy_n(_signal.begin() + static_cast<std::ptrdiff_t>(_signal_pos), n, out);
        _signal_pos += n;
        if (_signal_pos >= _signal_length)
            _play_state.store(0, std::memory_order_release);
    }
}

std::size_t find_exact(std::span<const float> signal, std::span<const float> pattern,
                       float tolerance, std::size_t from) {
    if (pattern.empty() || signal.size() < pattern.size())
        return std::string::npos;
    // A `from` too near the end leaves no candidate and gives npos.
    for (std::size_t at = from; at + pattern.size() <= signal.size(); ++at) {
        bool same = true;
        for (std::size_t k = 0; k < pattern.size() && same; ++k)
            same = std::fabs(signal[at + k] - pattern[k]) <= tolerance;
        if (same)
            return at;
    }
    return std::string::npos;
}

double peak_frequency(std::span<const float> samples, double low, double high) {
    double best_hz = low;
    // Below any real power, so the first candidate is taken even for silence or no samples, and
    // the result is then `low`. On equal power the lower frequency stays.
    double best_power = -1.0;
    for (double hz = low; hz <= high; hz += 0.5) {
        std::complex<double> sum;
        const double step = 2.0 * std::numbers::pi * hz / 48000.0;
        for (std::size_t n = 0; n < samples.size(); ++n)
            sum +=
                static_cast<double>(samples[n]) * std::polar(1.0, -step * static_cast<double>(n));
        if (std::norm(sum) > best_power) {
            best_power = std::norm(sum);
            best_hz = hz;
        }
    }
    return best_hz;
}

} // namespace telmir::test
