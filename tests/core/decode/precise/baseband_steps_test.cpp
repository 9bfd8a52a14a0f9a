#include "telmir/core/decode/precise/baseband_history.hpp"
#include "telmir/core/decode/precise/steps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <new>

namespace {

using telmir::BasebandHistory;
using telmir::Step;
using telmir::StepRing;

TEST(BasebandHistory, KeepsTheLastMinuteFromTheStartMark) {
    BasebandHistory history;
    const auto capacity = static_cast<std::int64_t>(BasebandHistory::CAPACITY);
    // Each sample carries its own index, so a value read back proves which sample sits there. The
    // 1234 extra pushes overwrite positions 0 to 1233.
    for (std::int64_t n = 0; n < capacity + 1234; ++n) {
        history.push({static_cast<float>(n), 0.0F});
    }
    EXPECT_EQ(history.end(), capacity + 1234);
    EXPECT_EQ(history.kept_from(), 1234);
    EXPECT_EQ(history[1234].real(), 1234.0F);
    EXPECT_EQ(history[capacity + 1233].real(), static_cast<float>(capacity + 1233));
    history.set_from(5000);
    EXPECT_EQ(history.kept_from(), 5000);
    history.set_from(100); // before what is kept: the oldest kept sample
    EXPECT_EQ(history.kept_from(), 1234);
    history.reset();
    EXPECT_EQ(history.end(), 0);
    EXPECT_EQ(history.kept_from(), 0);
}

// The ring's storage starts as zero bytes and a step is written only when it is made, so an
// empty step must be zero bytes: every member of a step starts at zero.
TEST(StepRing, AnEmptyStepIsZeroBytes) {
    alignas(Step) std::array<unsigned char, sizeof(Step)> bytes{};
    ::new (static_cast<void *>(bytes.data())) Step{};
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; }));
    const StepRing ring;
    EXPECT_EQ(ring[StepRing::CAPACITY - 1].y, std::complex<float>{});
    EXPECT_EQ(ring[0].sum_lin, 0.0);
}

TEST(StepRing, WindowsArePrefixDifferencesAcrossTheWrap) {
    StepRing steps;
    // Ten steps short of a multiple of the capacity, so the 30 steps appended cross the wrap.
    const std::int64_t first = 3 * static_cast<std::int64_t>(StepRing::CAPACITY) - 10;
    steps.restart(first);
    double sum = 0.0;
    for (int i = 0; i < 30; ++i) {
        steps.append({1.0F, 0.0F});
        Step &s = steps[steps.end() - 1];
        sum += i;
        s.sum_x = sum; // steps carry 0, 1, 2, ...
    }
    EXPECT_EQ(steps.end(), first + 30);
    EXPECT_EQ(steps.before(first), nullptr);
    EXPECT_EQ(steps.before(first + 1), &steps[first]);
    EXPECT_DOUBLE_EQ(steps.window(first, first + 4, &Step::sum_x), 0.0 + 1 + 2 + 3 + 4);
    // Both ends count: the running sum at 12 less that at 7 is 78 - 28 = 50.
    EXPECT_DOUBLE_EQ(steps.window(first + 8, first + 12, &Step::sum_x), 8.0 + 9 + 10 + 11 + 12);
    EXPECT_DOUBLE_EQ(steps.window(first + 29, first + 29, &Step::sum_x), 29.0);
    // A fresh step forgets what the slot held before.
    EXPECT_EQ(steps[first].y, std::complex<float>(1.0F, 0.0F));
    EXPECT_EQ(steps[first].llr, 0.0F);
}

} // namespace
