/*
 * Supplies the memory of coroutine frames and reuses freed ones through lists sorted by size. A
 * WorkBudget::Use sets the thread's pool; allocate_frame notes that pool ahead of the frame, and
 * free_frame gives the block back to the noted pool, whichever is current by then.
 */
#include "telmir/core/decode/precise/work.hpp"

#include <new>

namespace telmir {

namespace {

// The pool works begun on this thread draw from; none: plain allocation.
thread_local FramePool *current = nullptr;

// Each frame is preceded by the pool it goes back to.
constexpr std::size_t HEADER = alignof(std::max_align_t);

struct Header {
    FramePool *pool;
};

// Rounds frame plus header up to whole blocks of CLASS_BYTES: with a 16-byte header, 112 bytes
// give class 1 and 113 give class 2.
std::size_t size_class(std::size_t size) noexcept {
    return (size + HEADER + FramePool::CLASS_BYTES - 1) / FramePool::CLASS_BYTES;
}

} // namespace

FramePool::~FramePool() {
    for (Free *&head : _free) {
        while (head != nullptr) {
            Free *next = head->next;
            ::operator delete(head);
            head = next;
        }
    }
}

void *FramePool::take(std::size_t c) {
    if (Free *frame = _free[c]) {
        _free[c] = frame->next;
        return frame;
    }
    return ::operator new(c *CLASS_BYTES);
}

void FramePool::give(void *frame, std::size_t c) noexcept {
    auto *kept = static_cast<Free *>(frame);
    // The link overwrites the header, so free_frame must read the pool before this.
    kept->next = _free[c];
    _free[c] = kept;
}

WorkBudget::Use::Use(WorkBudget &budget) noexcept : _before(current) {
    current = &budget._frames;
}

WorkBudget::Use::~Use() {
    current = _before;
}

void *Work::allocate_frame(std::size_t size) {
    const std::size_t c = size_class(size);
    // Frames too large for a class, or begun with no Use alive, note a null pool and are freed
    // plainly.
    FramePool *pool = c < FramePool::CLASSES ? current : nullptr;
    void *block = pool != nullptr ? pool->take(c) : ::operator new(size + HEADER);
    static_cast<Header *>(block)->pool = pool;
    return static_cast<std::byte *>(block) + HEADER;
}

void Work::free_frame(void *frame, std::size_t size) noexcept {
    void *block = static_cast<std::byte *>(frame) - HEADER;
    FramePool *pool = static_cast<Header *>(block)->pool;
    if (pool != nullptr) {
        pool->give(block, size_class(size));
    } else {
        ::operator delete(block);
    }
}

} // namespace telmir
