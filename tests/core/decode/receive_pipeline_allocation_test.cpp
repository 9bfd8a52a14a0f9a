// The receive pipeline allocates nothing per block once its buffers have grown: every operator
// new on the test's thread is counted while blocks run. A program of its own, since it replaces
// the global allocation functions (every form, so that sanitizers see matching pairs).
#include "telmir/core/decode/receive_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

thread_local bool counting = false;
thread_local int allocations = 0;

void *allocate(std::size_t size, std::size_t alignment) {
    if (counting)
        ++allocations;
    const std::size_t rounded =
        (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
    if (void *p = alignment <= alignof(std::max_align_t) ? std::malloc(rounded)
                                                         : std::aligned_alloc(alignment, rounded))
        return p;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) {
    return allocate(size, alignof(std::max_align_t));
}

void *operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}

void *operator new[](std::size_t size) {
    return allocate(size, alignof(std::max_align_t));
}

void *operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void operator delete(void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}

void operator delete[](void *p) noexcept {
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void *p, std::align_val_t) noexcept {
    std::free(p);
}

void operator delete[](void *p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

void operator delete(void *p) noexcept {
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

void operator delete(void *p, std::align_val_t) noexcept {
    std::free(p);
}

void operator delete(void *p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace telmir {
namespace {

// A carrier keyed at random speed and tone with noise, cut into blocks of random length up to
// the live block's 2048 samples; the first `whole` blocks are all 2048 long.
class KeyedSource {
public:
    explicit KeyedSource(unsigned seed) : _rng(seed) {
        _dot = std::uniform_int_distribution<std::size_t>(3000, 7000)(_rng); // 7..16 WPM
        _amplitude = std::uniform_real_distribution<double>(0.02, 0.3)(_rng);
    }

    std::span<const float> next(std::size_t length) {
        _block.resize(length);
        std::normal_distribution<double> noise(0.0, 0.02);
        for (float &x : _block) {
            // dot, gap, dash, gap, gap, gap: "A" and a letter space, over and over
            constexpr bool KEY[] = {true, false, true, true, true, false, false, false};
            const bool on = KEY[(_n / _dot) % 8];
            const double t = static_cast<double>(_n++) / RATE;
            const double carrier =
                on ? _amplitude * std::sin(2.0 * std::numbers::pi * CARRIER * t) : 0.0;
            x = static_cast<float>(carrier + noise(_rng));
        }
        return _block;
    }

    std::size_t random_length() {
        return std::uniform_int_distribution<std::size_t>(1, ReceivePipeline::CHUNK)(_rng);
    }

private:
    std::mt19937 _rng;
    std::size_t _dot;
    double _amplitude;
    std::size_t _n = 0;
    std::vector<float> _block;
};

// Counts the allocations of `work` on this thread.
template <class F> int allocations_of(F &&work) {
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations;
}

DecodeSettings monitored(DecoderKind decoder, int nr_level) {
    DecodeSettings settings;
    settings.decoder = decoder;
    settings.monitor = true;
    settings.nr_level = nr_level;
    return settings;
}

// With the standard decoder nothing on the road allocates once warm, whatever the block length
// up to the live block's, also while text comes out: neither the chain and the reducer nor, as
// the window runs them, the blanker, the views' histories and the level.
TEST(ReceivePipelineAllocation, BlocksAllocateNothingOnceWarm) {
    struct Case {
        int nr_level;
        bool blanker;
        bool views;
    };
    for (const Case c : {Case{0, false, false}, Case{3, false, false}, Case{2, true, true}}) {
        SCOPED_TRACE(testing::Message()
                     << "nr " << c.nr_level << " blanker " << c.blanker << " views " << c.views);
        DecodeSettings settings = monitored(DecoderKind::Standard, c.nr_level);
        settings.blanker = c.blanker;
        settings.views = c.views;
        ReceivePipeline pipeline(settings);
        KeyedSource source(static_cast<unsigned>(c.nr_level));
        // Warm up with live-sized blocks: the buffers reach their size, the decoder its state.
        for (int b = 0; b < 50; ++b)
            pipeline.process(source.next(ReceivePipeline::CHUNK));
        pipeline.set_gain(1.5);
        std::string text;
        for (int b = 0; b < 1500; ++b) {
            const std::span<const float> block = source.next(source.random_length());
            DecodedChunk out;
            ASSERT_EQ(allocations_of([&] { out = pipeline.process(block); }), 0)
                << "block " << b << " of " << block.size();
            text += out.text;
        }
        EXPECT_FALSE(text.empty()) << "the decoder's text path was not reached";
    }
}

// The precise decoder allocates by itself while it searches and locks; the pipeline around it
// adds nothing, the views' histories included: block for block, as many allocations as the
// decoder alone fed the same samples.
TEST(ReceivePipelineAllocation, PipelineAddsNothingToThePreciseDecoder) {
    // The process's FFT plans are made by the first transform of each length, whichever
    // decoder runs it; made beforehand, both decoders find them.
    {
        PreciseDecoder planner(12, true, CARRIER);
        KeyedSource same(5);
        for (int b = 0; b < 1550; ++b)
            planner.feed(same.next(b < 50 ? ReceivePipeline::CHUNK : same.random_length()), 1.5);
    }
    DecodeSettings settings = monitored(DecoderKind::Precise, 2);
    settings.views = true;
    ReceivePipeline pipeline(settings);
    PreciseDecoder alone(12, true, CARRIER);
    KeyedSource source(5);
    const auto both = [&](std::span<const float> block, double gain) {
        const int decoder = allocations_of([&] { alone.feed(block, gain); });
        pipeline.set_gain(gain);
        const int whole = allocations_of([&] { pipeline.process(block); });
        return std::pair{decoder, whole};
    };
    for (int b = 0; b < 50; ++b)
        both(source.next(ReceivePipeline::CHUNK), 1.0);
    int decoder_total = 0;
    for (int b = 0; b < 1500; ++b) {
        const std::span<const float> block = source.next(source.random_length());
        const auto [decoder, whole] = both(block, 1.5);
        ASSERT_EQ(whole, decoder) << "block " << b << " of " << block.size();
        decoder_total += decoder;
    }
    RecordProperty("precise_decoder_allocations", decoder_total);
}

// Once locked on a keyed carrier and warm, the precise decoder allocates nothing per live block
// either: its scratch buffers belong to the units that use them and keep their size.
TEST(ReceivePipelineAllocation, ThePreciseDecoderAllocatesNothingOnceLockedAndWarm) {
    PreciseDecoder decoder(12, true, CARRIER);
    KeyedSource source(7);
    for (int b = 0; b < 1500; ++b) // a minute: locked, speed settled, grid searched
        decoder.feed(source.next(ReceivePipeline::CHUNK), 1.0);
    ASSERT_TRUE(decoder.locked());
    std::string text;
    for (int b = 0; b < 1500; ++b) {
        const std::span<const float> block = source.next(ReceivePipeline::CHUNK);
        std::string out;
        ASSERT_EQ(allocations_of([&] { out = decoder.feed(block, 1.0); }), 0) << "block " << b;
        text += out;
    }
    EXPECT_FALSE(text.empty()) << "the decoder's text path was not reached";
}

} // namespace
} // namespace telmir
