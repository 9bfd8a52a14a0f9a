#include "telmir/core/rt/bounded_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace telmir {
namespace {

TEST(BoundedQueue, KeepsOrderAndLimitsOverManyLaps) {
    for (const std::size_t capacity : {1u, 2u, 3u, 7u, 200u}) {
        SCOPED_TRACE(capacity);
        BoundedQueue<int> q(capacity, -1);
        int next_in = 0;
        int next_out = 0;
        // Alternate filling to the limit and draining, with the positions of the two ends
        // drifting against the slots, so every slot sees several laps.
        for (std::size_t round = 0; round < 5; ++round) {
            const std::size_t fill = (round % 2 == 0) ? capacity : (capacity + 1) / 2;
            for (std::size_t i = 0; i < fill; ++i) {
                int item = next_in++;
                ASSERT_TRUE(q.try_put(item));
            }
            EXPECT_EQ(q.size_approx(), fill);
            if (fill == capacity) {
                int extra = 12345;
                EXPECT_FALSE(q.try_put(extra));
                EXPECT_EQ(extra, 12345) << "a failed put must leave the item alone";
            }
            for (std::size_t i = 0; i < fill; ++i) {
                int item = 0;
                ASSERT_TRUE(q.try_get(item));
                EXPECT_EQ(item, next_out++);
            }
            int item = 777;
            EXPECT_FALSE(q.try_get(item));
            EXPECT_EQ(item, 777) << "a failed get must leave the item alone";
            EXPECT_EQ(q.size_approx(), 0u);
        }
    }
}

TEST(BoundedQueue, RejectsZeroCapacity) {
    EXPECT_THROW(BoundedQueue<int>(0), std::invalid_argument);
}

TEST(BoundedQueue, PutAndGetExchangeValuesWithTheSlot) {
    BoundedQueue<int> q(2, -1);
    int item = 10;
    ASSERT_TRUE(q.try_put(item));
    EXPECT_EQ(item, -1) << "the put hands back the slot's previous value";
    int out = 99;
    ASSERT_TRUE(q.try_get(out));
    EXPECT_EQ(out, 10);
    // The 99 stayed in slot 0; the next put there (after one more lap) returns it.
    int a = 1;
    int b = 2;
    ASSERT_TRUE(q.try_put(a));
    ASSERT_TRUE(q.try_put(b));
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, 99);
}

// The monitor queue's overflow rule: the oldest waiting block is dropped and the new one
// is not queued; discarding and clearing must leave every slot with usable storage.
TEST(BoundedQueue, DiscardAndClearKeepStorageInTheSlots) {
    BoundedQueue<AudioBlock> q(3, AudioBlock(16));
    AudioBlock block(16);
    for (float value : {1.0f, 2.0f, 3.0f}) {
        block.assign(std::vector<float>(4, value));
        ASSERT_TRUE(q.try_put(block));
    }
    block.assign(std::vector<float>(4, 4.0f));
    ASSERT_FALSE(q.try_put(block));
    EXPECT_TRUE(q.try_discard());
    EXPECT_EQ(q.size_approx(), 2u);

    AudioBlock out(16);
    ASSERT_TRUE(q.try_get(out));
    EXPECT_EQ(out.samples()[0], 2.0f) << "the oldest block was the one discarded";

    EXPECT_EQ(q.clear(), 1u);
    EXPECT_FALSE(q.try_get(out));
    EXPECT_FALSE(q.try_discard());
    EXPECT_EQ(q.clear(), 0u);

    // After discards every put still gets a block of full capacity back.
    for (int i = 0; i < 3; ++i) {
        AudioBlock fresh(16);
        fresh.resize(16);
        ASSERT_TRUE(q.try_put(fresh));
        EXPECT_EQ(fresh.capacity(), 16u);
    }
}

// Blocks only change hands: after many operations the storage in use is exactly the
// storage allocated up front, so the audio side never allocates or frees.
TEST(BoundedQueue, AudioBlocksCirculateWithoutNewStorage) {
    BoundedQueue<AudioBlock> q(4);
    AudioBlock producer;
    AudioBlock consumer;
    std::set<const float *> storage{producer.data(), consumer.data()};
    // Slots' storage becomes visible as it is handed back by puts on the first lap.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(q.try_put(producer));
        storage.insert(producer.data());
    }
    ASSERT_EQ(storage.size(), 6u);
    q.clear();

    const float input[] = {0.5f, -0.5f, 0.25f, -0.25f};
    for (int i = 0; i < 1000; ++i) {
        producer.assign_channel(input, 2, 2, static_cast<std::size_t>(i % 2));
        const bool put = q.try_put(producer);
        if (i % 3 == 0 || !put)
            q.try_get(consumer);
        if (i % 7 == 0)
            q.try_discard();
        EXPECT_TRUE(storage.contains(producer.data()));
        EXPECT_TRUE(storage.contains(consumer.data()));
        EXPECT_EQ(producer.capacity(), BLOCK_FRAMES);
        EXPECT_EQ(consumer.capacity(), BLOCK_FRAMES);
    }
}

TEST(AudioBlock, CopiesOneChannelOfAnInterleavedBuffer) {
    // Three frames of three channels: channel c of frame f holds 10 * f + c.
    const std::vector<float> interleaved = {0, 1, 2, 10, 11, 12, 20, 21, 22};
    struct Case {
        std::size_t frames, channels, channel, capacity;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {3, 3, 0, 8, {0, 10, 20}},
        {3, 3, 2, 8, {2, 12, 22}},
        {2, 3, 1, 8, {1, 11}},
        {4, 2, 1, 8, {1, 10, 12, 21}},
        {9, 1, 0, 8, {0, 1, 2, 10, 11, 12, 20, 21}}, // longer than the block: truncated
        {3, 3, 3, 8, {}},                            // no such channel
        {0, 3, 0, 8, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.channels
                                        << " channels, channel " << c.channel);
        AudioBlock block(c.capacity);
        block.resize(5);
        EXPECT_EQ(block.assign_channel(interleaved.data(), c.frames, c.channels, c.channel),
                  c.expected.size());
        EXPECT_EQ(std::vector<float>(block.samples().begin(), block.samples().end()), c.expected);
    }
}

TEST(AudioBlock, LengthStaysWithinCapacity) {
    AudioBlock block(4);
    EXPECT_TRUE(block.empty());
    EXPECT_TRUE(block.resize(4));
    EXPECT_FALSE(block.resize(5));
    EXPECT_EQ(block.size(), 4u);
    const std::vector<float> six = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(block.assign(six), 4u);
    EXPECT_EQ(block.samples().back(), 4.0f);
    EXPECT_EQ(block.assign(std::span(six).first(2)), 2u);
    EXPECT_EQ(block.size(), 2u);
    block.clear();
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(block.capacity(), 4u);
}

// Stress tests: items carry a sequence number in every sample and a length derived from
// it, so a torn, duplicated, reordered or lost item shows. Consumers stop once the
// producers are done and the queue is found empty, and producers give up when nothing has
// got through for a long time, so a broken queue fails the test instead of hanging it.
constexpr std::size_t STRESS_CAPACITY = 16;

void fill(AudioBlock &block, std::uint32_t seq) {
    block.resize(seq % STRESS_CAPACITY + 1);
    std::fill(block.samples().begin(), block.samples().end(), static_cast<float>(seq));
}

// Returns the sequence number, or fails the test for a torn block.
std::uint32_t check(const AudioBlock &block) {
    const float first = block.samples()[0];
    const auto seq = static_cast<std::uint32_t>(first);
    EXPECT_EQ(block.size(), seq % STRESS_CAPACITY + 1);
    EXPECT_TRUE(std::all_of(block.samples().begin(), block.samples().end(),
                            [first](float s) { return s == first; }));
    return seq;
}

bool put_patiently(BoundedQueue<AudioBlock> &q, AudioBlock &block) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!q.try_put(block)) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Takes items until `producing` has dropped to zero and the queue is empty.
template <class OnItem>
void consume(BoundedQueue<AudioBlock> &q, const std::atomic<int> &producing, OnItem on_item) {
    AudioBlock block(STRESS_CAPACITY);
    for (;;) {
        // Read before the get: once the producers are done, an empty queue is the end.
        const bool finished = producing.load() == 0;
        if (q.try_get(block))
            on_item(check(block));
        else if (finished)
            return;
        else
            std::this_thread::yield();
    }
}

// The input path: the audio thread puts, the GUI thread takes; every item arrives once,
// in order.
TEST(BoundedQueueStress, OneProducerOneConsumerDeliverEverythingInOrder) {
    constexpr std::uint32_t ITEMS = 100000;
    BoundedQueue<AudioBlock> q(8, AudioBlock(STRESS_CAPACITY));
    std::atomic<int> producing{1};
    bool stalled = false;
    std::thread producer([&] {
        AudioBlock block(STRESS_CAPACITY);
        for (std::uint32_t seq = 0; seq < ITEMS && !stalled; ++seq) {
            fill(block, seq);
            stalled = !put_patiently(q, block);
        }
        producing.store(0);
    });
    std::uint32_t expected = 0;
    std::uint32_t out_of_order = 0;
    consume(q, producing, [&](std::uint32_t seq) {
        if (seq != expected)
            ++out_of_order;
        expected = seq + 1;
    });
    producer.join();
    EXPECT_FALSE(stalled);
    EXPECT_EQ(out_of_order, 0u);
    EXPECT_EQ(expected, ITEMS);
}

// The monitor path: the GUI thread puts and, when full, discards the oldest item and
// now and then clears the queue, while the output callback takes; every item goes to
// exactly one of them and the taker sees them in order.
TEST(BoundedQueueStress, ProducerDiscardingWhileConsumerTakes) {
    constexpr std::uint32_t ITEMS = 30000;
    BoundedQueue<AudioBlock> q(4, AudioBlock(STRESS_CAPACITY));
    std::atomic<int> producing{1};
    std::atomic<bool> consumer_ready{false};
    std::uint64_t queued = 0;
    std::uint64_t discarded = 0;
    std::thread producer([&] {
        while (!consumer_ready.load())
            std::this_thread::yield();
        AudioBlock block(STRESS_CAPACITY);
        for (std::uint32_t seq = 0; seq < ITEMS; ++seq) {
            fill(block, seq);
            if (q.try_put(block))
                ++queued;
            else if (q.try_discard())
                ++discarded;
            if (seq % 1000 == 999)
                discarded += q.clear();
            // Give the consumer its turns even on a single busy core.
            std::this_thread::yield();
        }
        producing.store(0);
    });
    std::uint64_t taken = 0;
    std::uint64_t out_of_order = 0;
    std::int64_t last = -1;
    consumer_ready.store(true);
    consume(q, producing, [&](std::uint32_t seq) {
        if (static_cast<std::int64_t>(seq) <= last)
            ++out_of_order;
        last = seq;
        ++taken;
    });
    producer.join();
    EXPECT_EQ(out_of_order, 0u);
    EXPECT_EQ(taken + discarded, queued);
}

// Several threads on each side, on a small queue: every item is delivered exactly once.
TEST(BoundedQueueStress, ManyProducersManyConsumersDeliverEachItemOnce) {
    constexpr std::uint32_t PER_PRODUCER = 20000;
    constexpr int PRODUCERS = 2;
    constexpr int CONSUMERS = 2;
    BoundedQueue<AudioBlock> q(2, AudioBlock(STRESS_CAPACITY));
    std::vector<std::atomic<std::uint8_t>> seen(PER_PRODUCER * PRODUCERS);
    std::atomic<int> producing{PRODUCERS};
    std::atomic<bool> stalled{false};
    std::vector<std::thread> threads;
    for (std::uint32_t p = 0; p < PRODUCERS; ++p)
        threads.emplace_back([&, p] {
            AudioBlock block(STRESS_CAPACITY);
            for (std::uint32_t i = 0; i < PER_PRODUCER && !stalled.load(); ++i) {
                fill(block, p * PER_PRODUCER + i);
                if (!put_patiently(q, block))
                    stalled.store(true);
            }
            producing.fetch_sub(1);
        });
    for (int c = 0; c < CONSUMERS; ++c)
        threads.emplace_back([&] {
            consume(q, producing, [&](std::uint32_t seq) {
                if (seq < seen.size())
                    seen[seq].fetch_add(1);
            });
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_FALSE(stalled.load());
    const auto once = std::count_if(seen.begin(), seen.end(), [](const auto &n) { return n == 1; });
    EXPECT_EQ(static_cast<std::size_t>(once), seen.size());
}

} // namespace
} // namespace telmir
