// The fixed-length histories behind the envelope and spectrum views.
#include "telmir/core/rt/history.hpp"

#include <numeric>

#include <gtest/gtest.h>

namespace telmir {
namespace {

std::vector<int> range(int from, int to) {
    std::vector<int> v(static_cast<std::size_t>(to - from));
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(History, KeepsTheNewestValuesOldestFirst) {
    History<int> h(5);
    EXPECT_TRUE(h.values().empty());
    h.push(std::vector<int>{1, 2, 3});
    EXPECT_EQ(h.values(), range(1, 4));
    h.push(std::vector<int>{4, 5, 6, 7});
    EXPECT_EQ(h.values(), range(3, 8));
    h.push(8);
    EXPECT_EQ(h.values(), range(4, 9));
    // A push longer than the history keeps its own newest values.
    const auto long_run = range(100, 113);
    h.push(long_run);
    EXPECT_EQ(h.values(), range(108, 113));
    h.clear();
    EXPECT_TRUE(h.empty());
    h.push(std::vector<int>{9});
    EXPECT_EQ(h.values(), std::vector<int>{9});
}

TEST(History, CopiesIntoAnotherType) {
    History<float> h(3);
    h.push(std::vector<float>{0.5f, 0.25f, 0.125f, 2.0f});
    std::vector<double> out{1.0, 1.0, 1.0, 1.0, 1.0};
    h.copy_to(out);
    EXPECT_EQ(out, (std::vector<double>{0.25, 0.125, 2.0}));
}

} // namespace
} // namespace telmir
