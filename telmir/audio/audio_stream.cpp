#include "telmir/audio/audio_stream.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <portaudio.h>

#include "telmir/audio/audio_error.hpp"
#include "telmir/audio/audio_library.hpp"
#include "telmir/audio/jack_stream.hpp"
#include "telmir/audio/shared_audio.hpp"
#include "telmir/core/base/constants.hpp"

namespace telmir {

namespace {

// Stopping waits for the running callback to return, normally a few milliseconds. A host whose
// server has gone away can leave that wait hanging for ever; past this time the stream is
// given up instead of the window.
constexpr std::chrono::milliseconds STOP_TIMEOUT{2000};

// GUI thread: PortAudio streams open now, and whether any was given up.
int open_streams = 0;
bool streams_given_up = false;

} // namespace

bool audio_streams_open() noexcept {
    return open_streams > 0;
}

bool audio_streams_abandoned() noexcept {
    return streams_given_up;
}

// What the callbacks reach through PortAudio's user data. Shared with a helper thread that may
// outlive the stream object (see call_bounded), hence its own allocation.
struct AudioStream::Context {
    std::atomic<SharedAudio *> shared; // null once the stream is given up
    int channels = 0;
    std::shared_ptr<SharedAudio> owner;
};

namespace {

int input_callback(const void *input, void * /*output*/, unsigned long frames,
                   const PaStreamCallbackTimeInfo * /*time_info*/, PaStreamCallbackFlags status,
                   void *user) {
    auto *context = static_cast<AudioStream::Context *>(user);
    if (SharedAudio *shared = context->shared.load(std::memory_order_acquire))
        shared->input_cb(static_cast<const float *>(input), frames, context->channels, status);
    return paContinue;
}

int output_callback(const void * /*input*/, void *output, unsigned long frames,
                    const PaStreamCallbackTimeInfo * /*time_info*/,
                    PaStreamCallbackFlags /*status*/, void *user) {
    auto *context = static_cast<AudioStream::Context *>(user);
    auto *out = static_cast<float *>(output);
    if (SharedAudio *shared = context->shared.load(std::memory_order_acquire))
        shared->output_cb(out, frames, context->channels);
    else
        std::fill_n(out, frames * static_cast<unsigned long>(context->channels), 0.0f);
    return paContinue;
}

} // namespace

AudioStream::AudioStream(Direction direction, int device, int channels,
                         std::shared_ptr<SharedAudio> shared)
    : _context(std::make_shared<Context>()) {
    if (!audio_library_available())
        throw AudioError(audio_import_error());
    _context->shared.store(shared.get());
    _context->channels = channels;
    _context->owner = std::move(shared);
    const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
    if (info == nullptr)
        check_audio(paInvalidDevice);
    const bool input = direction == Direction::Input;
    const PaHostApiInfo *host = Pa_GetHostApiInfo(info->hostApi);
    if (host != nullptr && host->type == paJACK && jack_through_own_client()) {
        _jack = std::make_unique<JackStream>(input, info->name != nullptr ? info->name : "",
                                             channels, _context->owner);
        return;
    }
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = channels;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency =
        input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    PaStream *stream = nullptr;
    check_audio(Pa_OpenStream(&stream, input ? &parameters : nullptr, input ? nullptr : &parameters,
                              RATE, BLOCK_FRAMES, paNoFlag,
                              input ? input_callback : output_callback, _context.get()));
    _stream = stream;
    ++open_streams;
}

AudioStream::~AudioStream() {
    shutdown();
}

namespace {

// Runs a PortAudio call that may wait on the host on a helper thread and waits for it at most
// STOP_TIMEOUT. When the time runs out the call is left to itself (the helper thread holds
// what it needs) and paTimedOut is returned.
PaError call_bounded(std::function<PaError()> call, std::shared_ptr<void> keep_alive) {
    std::packaged_task<PaError()> task(
        [call = std::move(call), keep = std::move(keep_alive)] { return call(); });
    std::future<PaError> result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(STOP_TIMEOUT) == std::future_status::ready) {
        worker.join();
        return result.get();
    }
    worker.detach();
    return paTimedOut;
}

// Streams that could not be stopped: their callbacks may still run one day, so what they reach
// stays allocated until the process ends. GUI thread only.
void keep_for_ever(std::shared_ptr<AudioStream::Context> context) {
    static std::vector<std::shared_ptr<AudioStream::Context>> abandoned;
    streams_given_up = true;
    context->shared.store(nullptr, std::memory_order_release);
    abandoned.push_back(std::move(context));
}

} // namespace

void AudioStream::start() {
    if (_jack) {
        _jack->start();
        return;
    }
    check_audio(Pa_StartStream(static_cast<PaStream *>(_stream)));
}

bool AudioStream::active() const noexcept {
    if (_jack)
        return _jack->active();
    return _stream != nullptr && Pa_IsStreamActive(static_cast<PaStream *>(_stream)) == 1;
}

void AudioStream::close() {
    if (_jack) {
        _jack->shutdown();
        _jack.reset();
    }
    if (_stream == nullptr)
        return;
    --open_streams;
    auto *stream = static_cast<PaStream *>(std::exchange(_stream, nullptr));
    const PaError error = call_bounded([stream] { return Pa_CloseStream(stream); }, _context);
    if (error != paNoError)
        keep_for_ever(_context);
    check_audio(error);
}

void AudioStream::shutdown() noexcept {
    if (_jack) {
        _jack->shutdown();
        _jack.reset();
    }
    if (_stream == nullptr)
        return;
    --open_streams;
    auto *stream = static_cast<PaStream *>(std::exchange(_stream, nullptr));
    const PaError stopped = call_bounded(
        [stream] {
            const PaError error = Pa_StopStream(stream);
            // A stream that never started is stopped already, and is closed all the same.
            return error == paNoError || error == paStreamIsStopped ? Pa_CloseStream(stream)
                                                                    : error;
        },
        _context);
    // A stream that could not be stopped or closed is given up; its callback, should it ever
    // run again, no longer reaches the shared state.
    if (stopped != paNoError)
        keep_for_ever(_context);
}

int AudioStream::channels() const noexcept {
    return _context->channels;
}

} // namespace telmir
