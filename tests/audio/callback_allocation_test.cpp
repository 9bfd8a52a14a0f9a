// The audio callbacks never allocate: every operator new on the calling thread is counted while
// they run. A program of its own, since it replaces the global allocation functions.
#include "telmir/audio/shared_audio.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {

thread_local bool counting = false;
thread_local int allocations = 0;

} // namespace

void *operator new(std::size_t size) {
    if (counting)
        ++allocations;
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept {
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

namespace telmir {
namespace {

TEST(Callbacks, NeverAllocate) {
    SharedAudio audio(11520);
    std::vector<float> input(BLOCK_FRAMES * 2, 0.1f);
    std::vector<float> output(BLOCK_FRAMES * 2);
    AudioBlock block(BLOCK_FRAMES);
    AudioBlock chime(11520);
    chime.resize(11520);
    // Every path: blocks queued and not, a full input queue, a check sound starting.
    for (int round = 0; round < 300; ++round) {
        if (round % 7 == 0) {
            block.resize(BLOCK_FRAMES);
            audio.outq.try_put(block);
        }
        if (round % 50 == 0)
            audio.testq.try_put(chime);
        counting = true;
        audio.input_cb(input.data(), BLOCK_FRAMES, 2, round % 3 == 0 ? 2 : 0);
        audio.output_cb(output.data(), BLOCK_FRAMES, 2);
        audio.output_cb(output.data(), 1000, 1);
        counting = false;
        if (round % 2 == 0)
            audio.q.try_get(block);
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(audio.dropped.load(), 0u) << "the full input queue was reached";
}

} // namespace
} // namespace telmir
