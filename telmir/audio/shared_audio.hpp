// The state the audio threads share with the window, in one object: the three queues, the lost
// block counter, the selected input channel, the mute flag, the output gain and the output
// callback's remainders. The stream callbacks see this object and nothing else.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "telmir/core/rt/bounded_queue.hpp"

namespace telmir {

// Blocks the input queue `q` holds (about 8.5 s of live audio).
inline constexpr std::size_t INPUT_QUEUE_BLOCKS = 200;
// Blocks the monitor queue `outq` holds (about 4.3 s).
inline constexpr std::size_t OUTPUT_QUEUE_BLOCKS = 100;

class SharedAudio {
public:
    // Allocates every block the threads will ever exchange (GUI thread). `chime_samples` is the
    // length of the output check sound, the largest item `testq` carries.
    explicit SharedAudio(std::size_t chime_samples);

    SharedAudio(const SharedAudio &) = delete;
    SharedAudio &operator=(const SharedAudio &) = delete;

    // Audio input thread: copies the selected channel of `frames` interleaved frames of
    // `channels` channels into `q`. A buffer PortAudio flagged (`status` not 0) and a block
    // that finds `q` full each count one lost block. Never allocates, locks or waits.
    void input_cb(const float *indata, std::size_t frames, int channels,
                  unsigned long status) noexcept;

    // Audio output thread: fills `frames` interleaved frames of `channels` channels with the
    // monitor from `outq` (silent when muted, else at `out_gain`), lets a check sound from
    // `testq` replace the first samples at `out_gain` (also when muted), and writes the same
    // sample to every channel. Never allocates, locks or waits.
    void output_cb(float *outdata, std::size_t frames, int channels) noexcept;

    // GUI thread, only while no stream runs: the monitor block and the check sound being
    // played are forgotten, so the next output starts from the queues.
    void reset_output() noexcept;

    BoundedQueue<AudioBlock> q;     // input blocks, for the receive loop
    BoundedQueue<AudioBlock> outq;  // monitor blocks, from the receive loop
    BoundedQueue<AudioBlock> testq; // a check sound waiting to be started (capacity 1)

    std::atomic<std::uint64_t> dropped{0}; // input blocks lost since construction
    std::atomic<int> channel{0};           // the setting `channel`, copied by the GUI thread
    std::atomic<bool> muted_out{false};
    std::atomic<double> out_gain{0.5};

private:
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                      std::atomic<int>::is_always_lock_free &&
                      std::atomic<bool>::is_always_lock_free &&
                      std::atomic<double>::is_always_lock_free,
                  "the audio threads must never wait for a lock");

    AudioBlock _in_block; // input thread: the block being filled
    AudioBlock _outleft;  // output thread: the monitor block being played
    std::size_t _outleft_pos = 0;
    AudioBlock _test_left; // output thread: the check sound being played
    std::size_t _test_left_pos = 0;
};

} // namespace telmir
