#include "telmir/audio/shared_audio.hpp"

#include <algorithm>

namespace telmir {

namespace {

void write_frame(float *out, std::size_t frame, int channels, float sample) noexcept {
    float *first = out + frame * static_cast<std::size_t>(channels);
    std::fill_n(first, channels, sample);
}

float scaled(float sample, double gain) noexcept {
    return static_cast<float>(static_cast<double>(sample) * gain);
}

} // namespace

SharedAudio::SharedAudio(std::size_t chime_samples)
    : q(INPUT_QUEUE_BLOCKS, AudioBlock(BLOCK_FRAMES)),
      outq(OUTPUT_QUEUE_BLOCKS, AudioBlock(BLOCK_FRAMES)), testq(1, AudioBlock(chime_samples)),
      _in_block(BLOCK_FRAMES), _outleft(BLOCK_FRAMES), _test_left(chime_samples) {}

void SharedAudio::input_cb(const float *indata, std::size_t frames, int channels,
                           unsigned long status) noexcept {
    if (status != 0)
        dropped.fetch_add(1, std::memory_order_relaxed);
    const int count = std::max(channels, 1);
    // Read on every buffer: the settings dialog may have changed it. A stored channel the
    // stream does not have falls back to its last one, never below the first.
    const int ch = std::clamp(channel.load(std::memory_order_relaxed), 0, count - 1);
    if (indata != nullptr) {
        _in_block.assign_channel(indata, frames, static_cast<std::size_t>(count),
                                 static_cast<std::size_t>(ch));
    } else if (_in_block.resize(std::min(frames, _in_block.capacity()))) {
        std::fill_n(_in_block.data(), _in_block.size(), 0.0f);
    }
    if (!q.try_put(_in_block))
        dropped.fetch_add(1, std::memory_order_relaxed);
}

void SharedAudio::output_cb(float *outdata, std::size_t frames, int channels) noexcept {
    if (channels < 1)
        return;
    const bool muted = muted_out.load(std::memory_order_relaxed);
    const double gain = out_gain.load(std::memory_order_relaxed);

    std::size_t i = 0;
    while (i < frames) {
        if (_outleft_pos >= _outleft.size()) {
            if (!outq.try_get(_outleft))
                break; // nothing more to play: the rest stays silent
            _outleft_pos = 0;
            continue;
        }
        const std::size_t n = std::min(frames - i, _outleft.size() - _outleft_pos);
        const float *from = _outleft.data() + _outleft_pos;
        for (std::size_t k = 0; k < n; ++k)
            write_frame(outdata, i + k, channels, muted ? 0.0f : scaled(from[k], gain));
        _outleft_pos += n;
        i += n;
    }
    for (; i < frames; ++i)
        write_frame(outdata, i, channels, 0.0f);

    // A new check sound replaces what is left of the previous one: it starts from its
    // beginning.
    if (testq.try_get(_test_left))
        _test_left_pos = 0;
    const std::size_t n = std::min(frames, _test_left.size() - _test_left_pos);
    const float *from = _test_left.data() + _test_left_pos;
    for (std::size_t k = 0; k < n; ++k)
        write_frame(outdata, k, channels, scaled(from[k], gain));
    _test_left_pos += n;
}

void SharedAudio::reset_output() noexcept {
    _outleft.clear();
    _outleft_pos = 0;
    _test_left.clear();
    _test_left_pos = 0;
}

} // namespace telmir
