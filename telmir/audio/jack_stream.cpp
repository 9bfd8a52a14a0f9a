// The program's own JACK client, for builds whose PortAudio reaches JACK.
#include "telmir/audio/jack_stream.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include <jack/jack.h>

#include "telmir/audio/audio_error.hpp"
#include "telmir/audio/audio_library.hpp"
#include "telmir/audio/shared_audio.hpp"
#include "telmir/core/base/constants.hpp"

namespace telmir {

namespace {

// How long removing a stream waits for the process callback to leave it.
constexpr std::chrono::milliseconds LEAVE_TIMEOUT{2000};

struct Client;

} // namespace

// GUI thread builds and tears down; the client's process thread reads it while `running`.
struct JackStream::Ports {
    bool input = true;
    int channels = 0;
    std::shared_ptr<SharedAudio> shared;
    std::shared_ptr<Client> client;
    std::vector<jack_port_t *> ports;
    std::vector<std::string> device_ports; // the device's ports they connect to
    std::vector<float> interleaved;        // one block of every channel
    std::size_t filled = 0;                // input: frames of the block gathered so far
    std::atomic<bool> running{false};

    // Process thread: never allocates, locks or waits.
    void run(jack_nframes_t frames, bool xrun) noexcept;
};

namespace {

struct Client {
    jack_client_t *handle = nullptr;
    std::array<std::atomic<JackStream::Ports *>, 2> slots{}; // input, output
    std::atomic<bool> in_cycle{false};
    std::atomic<bool> gone{false};
    std::atomic<bool> xrun{false};
    unsigned next_port = 1; // GUI thread: ports are numbered on, as PortAudio numbers them

    ~Client() {
        if (handle != nullptr)
            jack_client_close(handle); // returns at once when the server has gone
    }
};

int process(jack_nframes_t frames, void *arg) {
    auto *client = static_cast<Client *>(arg);
    client->in_cycle.store(true);
    const bool xrun = client->xrun.exchange(false);
    for (auto &slot : client->slots) {
        JackStream::Ports *ports = slot.load();
        if (ports != nullptr && ports->running.load(std::memory_order_acquire))
            ports->run(frames, xrun);
    }
    client->in_cycle.store(false);
    return 0;
}

void server_gone(void *arg) {
    static_cast<Client *>(arg)->gone.store(true);
}

int server_xrun(void *arg) {
    static_cast<Client *>(arg)->xrun.store(true);
    return 0;
}

std::weak_ptr<Client> &current_client() {
    static std::weak_ptr<Client> current;
    return current;
}

// The running client, or a new one connected to the server JACK_DEFAULT_SERVER names.
std::shared_ptr<Client> shared_client() {
    if (std::shared_ptr<Client> client = current_client().lock(); client && !client->gone.load())
        return client;
    auto client = std::make_shared<Client>();
    jack_status_t status{};
    client->handle = jack_client_open(AUDIO_CLIENT_NAME, JackNoStartServer, &status);
    if (client->handle == nullptr)
        throw AudioError("No JACK server is running");
    jack_set_process_callback(client->handle, process, client.get());
    jack_set_xrun_callback(client->handle, server_xrun, client.get());
    jack_on_shutdown(client->handle, server_gone, client.get());
    if (jack_activate(client->handle) != 0)
        throw AudioError("The JACK server refused to start the client");
    current_client() = client;
    return client;
}

// A client name as a regular expression that matches it alone.
std::string escaped(const std::string &name) {
    std::string out;
    for (const char c : name) {
        if (std::string_view("\\()[]{}*+?|$^.").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string> device_ports(jack_client_t *handle, const std::string &device,
                                      bool input) {
    std::string pattern = escaped(device);
    pattern.insert(pattern.begin(), '^');
    pattern.push_back(':');
    // The device's capture ports send (JACK's output ports); its playback ports receive.
    const char **found = jack_get_ports(handle, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        input ? JackPortIsOutput : JackPortIsInput);
    std::vector<std::string> names;
    for (const char **name = found; name != nullptr && *name != nullptr; ++name)
        names.emplace_back(*name);
    jack_free(static_cast<void *>(found));
    return names;
}

// Streams whose callback could not be seen leaving: what it may still touch stays allocated.
void keep_for_ever(std::shared_ptr<JackStream::Ports> ports) {
    static std::vector<std::shared_ptr<JackStream::Ports>> abandoned;
    abandoned.push_back(std::move(ports));
}

} // namespace

void JackStream::Ports::run(jack_nframes_t frames, bool xrun) noexcept {
    const auto count = static_cast<std::size_t>(channels);
    std::array<float *, 2> buffers{};
    for (std::size_t c = 0; c < count; ++c)
        buffers[c] = static_cast<float *>(jack_port_get_buffer(ports[c], frames));
    std::size_t done = 0;
    if (input) {
        // Gathered to whole blocks, so the input queue holds as much audio as with PortAudio.
        while (done < frames) {
            const std::size_t n = std::min<std::size_t>(frames - done, BLOCK_FRAMES - filled);
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t c = 0; c < count; ++c)
                    interleaved[(filled + k) * count + c] = buffers[c][done + k];
            filled += n;
            done += n;
            if (filled == BLOCK_FRAMES) {
                shared->input_cb(interleaved.data(), BLOCK_FRAMES, channels, xrun ? 1 : 0);
                filled = 0;
                xrun = false;
            }
        }
        return;
    }
    while (done < frames) {
        const std::size_t n = std::min<std::size_t>(frames - done, BLOCK_FRAMES);
        shared->output_cb(interleaved.data(), n, channels);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t c = 0; c < count; ++c)
                buffers[c][done + k] = interleaved[k * count + c];
        done += n;
    }
}

bool JackStream::supported() noexcept {
    return true;
}

JackStream::JackStream(bool input, const std::string &device, int channels,
                       std::shared_ptr<SharedAudio> shared)
    : _ports(std::make_shared<Ports>()) {
    if (channels < 1 || channels > 2)
        throw AudioError("Invalid number of channels");
    _ports->input = input;
    _ports->channels = channels;
    _ports->shared = std::move(shared);
    _ports->interleaved.assign(BLOCK_FRAMES * static_cast<std::size_t>(channels), 0.0f);
    _ports->client = shared_client();
    Client &client = *_ports->client;
    if (client.slots[input ? 0 : 1].load() != nullptr)
        throw AudioError("Device unavailable");
    _ports->device_ports = device_ports(client.handle, device, input);
    if (_ports->device_ports.size() < static_cast<std::size_t>(channels))
        throw AudioError("Invalid number of channels");
    _ports->device_ports.resize(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        std::string name = std::to_string(client.next_port++);
        name.insert(0, input ? "in_" : "out_");
        jack_port_t *port = jack_port_register(client.handle, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               input ? JackPortIsInput : JackPortIsOutput, 0);
        if (port == nullptr) {
            shutdown();
            throw AudioError("The JACK server refused a port");
        }
        _ports->ports.push_back(port);
    }
    client.slots[input ? 0 : 1].store(_ports.get());
}

JackStream::~JackStream() {
    shutdown();
}

void JackStream::start() {
    Client &client = *_ports->client;
    for (std::size_t c = 0; c < _ports->ports.size(); ++c) {
        const char *ours = jack_port_name(_ports->ports[c]);
        const std::string &theirs = _ports->device_ports[c];
        const int result = _ports->input ? jack_connect(client.handle, theirs.c_str(), ours)
                                         : jack_connect(client.handle, ours, theirs.c_str());
        if (result != 0 && result != EEXIST)
            throw AudioError("The JACK server refused to connect " + std::string(theirs));
    }
    _ports->running.store(true, std::memory_order_release);
}

bool JackStream::active() const noexcept {
    return _ports && _ports->running.load() && !_ports->client->gone.load();
}

void JackStream::shutdown() noexcept {
    if (!_ports)
        return;
    const std::shared_ptr<Ports> ports = std::move(_ports);
    Client &client = *ports->client;
    ports->running.store(false);
    auto &slot = client.slots[ports->input ? 0 : 1];
    JackStream::Ports *expected = ports.get();
    slot.compare_exchange_strong(expected, nullptr);
    // Once the process callback is seen outside a cycle, the next cycle finds the slot empty.
    const auto until = std::chrono::steady_clock::now() + LEAVE_TIMEOUT;
    while (client.in_cycle.load() && !client.gone.load()) {
        if (std::chrono::steady_clock::now() > until) {
            keep_for_ever(ports);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!client.gone.load()) {
        for (jack_port_t *port : ports->ports)
            jack_port_unregister(client.handle, port);
    }
}

int JackStream::channels() const noexcept {
    return _ports ? _ports->channels : 0;
}

} // namespace telmir
