// A recording played into the receiver as if a sound card delivered it: 2048-frame blocks of its
// first channel, converted to 48 kHz, at the pace of 48 kHz, through the same input callback as
// a live stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace telmir {

class SharedAudio;
class RecordingReader;

class RecordingSource {
public:
    // Opens `path` (any recording RecordingReader reads; its first channel, converted to
    // RATE). Throws what RecordingReader throws: UserError with the reader's text. With `loop`
    // the recording starts again at its end.
    RecordingSource(std::filesystem::path path, bool loop);
    // Stops delivering and waits for the delivering thread.
    ~RecordingSource();

    RecordingSource(const RecordingSource &) = delete;
    RecordingSource &operator=(const RecordingSource &) = delete;

    // Starts delivering into `shared` on a thread of its own. `on_end` runs on that thread once
    // the recording has ended (never with `loop`, unless the file holds no frame at all).
    void start(SharedAudio &shared, std::function<void()> on_end = {});
    // Stops delivering; returns once the thread has ended. Safe to call more than once.
    void stop() noexcept;

    // Whether the recording has ended: delivered whole, or stopped by a failure.
    bool finished() const noexcept { return _finished.load(); }
    // Once finished: what ended it early (a recording cut short, a file that could no longer
    // be opened at the loop point), or null when it was delivered whole.
    std::exception_ptr failure() const noexcept { return _finished ? _failure : nullptr; }
    const std::filesystem::path &path() const noexcept { return _path; }

private:
    void _run(SharedAudio &shared, const std::function<void()> &on_end);
    // Fills the block from the recording, from its start again when looping; returns the frames
    // taken from the file (fewer than the block only at its end).
    std::size_t _fill(float *block, std::size_t frames);
    // Waits until `deadline` or a stop; false on a stop.
    bool _wait_until(std::chrono::steady_clock::time_point deadline);

    std::filesystem::path _path;
    bool _loop;
    std::unique_ptr<RecordingReader> _reader;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::exception_ptr _failure; // written by the thread before _finished, read after it
    std::atomic<bool> _finished{false};
};

} // namespace telmir
