// Bounded FIFOs shared between the GUI thread and the audio callbacks, and the sample blocks
// that travel through them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace telmir {

// Frames in one live audio buffer (42.7 ms at 48 kHz).
inline constexpr std::size_t BLOCK_FRAMES = 2048;

// A run of mono 32-bit float samples in storage allocated once, at construction. The length
// changes up to the capacity without allocating, and swap only exchanges storage, so blocks
// can circulate between threads through a BoundedQueue while the audio side never allocates
// or frees memory.
class AudioBlock {
public:
    // Allocates: GUI thread only.
    explicit AudioBlock(std::size_t capacity = BLOCK_FRAMES) : _samples(capacity) {}

    std::size_t capacity() const noexcept { return _samples.size(); }
    std::size_t size() const noexcept { return _size; }
    bool empty() const noexcept { return _size == 0; }

    float *data() noexcept { return _samples.data(); }
    const float *data() const noexcept { return _samples.data(); }
    std::span<float> samples() noexcept { return {_samples.data(), _size}; }
    std::span<const float> samples() const noexcept { return {_samples.data(), _size}; }

    // Sets the length; samples newly exposed keep whatever the storage held. Beyond the
    // capacity it fails and leaves the block unchanged.
    bool resize(std::size_t n) noexcept {
        if (n > _samples.size())
            return false;
        _size = n;
        return true;
    }

    void clear() noexcept { _size = 0; }

    // Copies the samples that fit; returns their number (all of them unless the source is
    // longer than the capacity).
    std::size_t assign(std::span<const float> source) noexcept {
        _size = std::min(source.size(), _samples.size());
        std::copy_n(source.data(), _size, _samples.data());
        return _size;
    }

    // Copies channel `channel` of an interleaved buffer of `frames` frames and `channels`
    // channels; returns the frames copied (0 for a channel the buffer does not have).
    std::size_t assign_channel(const float *interleaved, std::size_t frames, std::size_t channels,
                               std::size_t channel) noexcept {
        _size = channel < channels ? std::min(frames, _samples.size()) : 0;
        for (std::size_t i = 0; i < _size; ++i)
            _samples[i] = interleaved[i * channels + channel];
        return _size;
    }

    friend void swap(AudioBlock &a, AudioBlock &b) noexcept {
        a._samples.swap(b._samples);
        std::swap(a._size, b._size);
    }

private:
    std::vector<float> _samples;
    std::size_t _size = 0;
};

// A bounded FIFO, safe for any number of producer and consumer threads, whose operations
// never wait: a put into a full queue and a get from an empty one fail at once.
//
// Every slot holds a T for the queue's whole life and items move in and out by swap: a put
// leaves the caller holding the value that the slot held before (a recycled one), and a get
// leaves the caller's previous value in the slot. With a T that owns preallocated storage
// (AudioBlock), buffers circulate between the threads and no put or get allocates or frees.
//
// Each slot has a turn counter: 2 * lap while it is free for the producer of that lap,
// 2 * lap + 1 while it holds that lap's item. Producers and consumers claim positions with a
// compare-and-swap on their own counter and publish the slot by advancing its turn, so a
// slot's value is only ever touched by the one thread that claimed it. Using turns instead of
// one sequence number keeps a capacity of 1 unambiguous.
template <class T> class BoundedQueue {
    static_assert(std::is_nothrow_swappable_v<T>, "items move through the queue by swap");

public:
    // Allocates every slot as a copy of `prototype`: GUI thread only.
    explicit BoundedQueue(std::size_t capacity, const T &prototype = T()) : _capacity(capacity) {
        if (capacity == 0)
            throw std::invalid_argument("Queue capacity must be at least 1");
        _slots = std::make_unique<Slot[]>(capacity);
        for (std::size_t i = 0; i < capacity; ++i)
            _slots[i].value = prototype;
    }

    BoundedQueue(const BoundedQueue &) = delete;
    BoundedQueue &operator=(const BoundedQueue &) = delete;

    std::size_t capacity() const noexcept { return _capacity; }

    // Queues `item` unless the queue is full. On success `item` receives a recycled value.
    bool try_put(T &item) noexcept {
        Slot *slot = _claim(_head, 0);
        if (slot == nullptr)
            return false;
        using std::swap;
        swap(slot->value, item);
        slot->turn.fetch_add(1, std::memory_order_release);
        return true;
    }

    // Takes the oldest item into `item` unless the queue is empty. On success the previous
    // value of `item` stays behind in the queue for reuse.
    bool try_get(T &item) noexcept {
        Slot *slot = _claim(_tail, 1);
        if (slot == nullptr)
            return false;
        using std::swap;
        swap(slot->value, item);
        slot->turn.fetch_add(1, std::memory_order_release);
        return true;
    }

    // Removes the oldest item without handing it out; its value stays in the slot for reuse.
    // Returns false when the queue is empty.
    bool try_discard() noexcept {
        Slot *slot = _claim(_tail, 1);
        if (slot == nullptr)
            return false;
        slot->turn.fetch_add(1, std::memory_order_release);
        return true;
    }

    // Discards items until the queue is found empty; returns how many were removed.
    std::size_t clear() noexcept {
        std::size_t removed = 0;
        while (try_discard())
            ++removed;
        return removed;
    }

    // The number of items, exact when no other thread is using the queue.
    std::size_t size_approx() const noexcept {
        const std::size_t tail = _tail.load(std::memory_order_acquire);
        const std::size_t head = _head.load(std::memory_order_acquire);
        if (head <= tail)
            return 0;
        return std::min(head - tail, _capacity);
    }

    bool empty_approx() const noexcept { return size_approx() == 0; }

private:
    struct Slot {
        std::atomic<std::size_t> turn{0};
        T value{};
    };

    // Claims the next position of `counter` whose slot has reached the turn 2 * lap + parity
    // (parity 0: free, for a producer; 1: filled, for a consumer). Returns nullptr when the
    // slot at the current position is not ready yet: the queue is full or empty.
    Slot *_claim(std::atomic<std::size_t> &counter, std::size_t parity) noexcept {
        std::size_t pos = counter.load(std::memory_order_relaxed);
        for (;;) {
            Slot &slot = _slots[pos % _capacity];
            const std::size_t wanted = 2 * (pos / _capacity) + parity;
            const std::size_t turn = slot.turn.load(std::memory_order_acquire);
            const auto ahead = static_cast<std::ptrdiff_t>(turn - wanted);
            if (ahead == 0) {
                if (counter.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    return &slot;
                // Lost the race or spurious failure: pos now holds the current position.
            } else if (ahead < 0) {
                // The slot is still in use from the previous lap (full) or not yet filled in
                // this one (empty), unless another thread has moved the position meanwhile.
                const std::size_t current = counter.load(std::memory_order_relaxed);
                if (current == pos)
                    return nullptr;
                pos = current;
            } else {
                pos = counter.load(std::memory_order_relaxed);
            }
        }
    }

    std::size_t _capacity;
    std::unique_ptr<Slot[]> _slots;
    // Producers and consumers on separate cache lines.
    alignas(64) std::atomic<std::size_t> _head{0};
    alignas(64) std::atomic<std::size_t> _tail{0};
};

} // namespace telmir
