#include "telmir/core/decode/precise/work.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using telmir::Work;
using telmir::WorkBudget;

// Two levels of works, each recording what it did and spending a unit per item, the way the
// decoder's passes over its kept steps do.
struct Passes {
    WorkBudget budget;
    std::vector<int> trace;

    Work pass(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            trace.push_back(i);
            co_await budget.spend(1);
        }
    }
    Work passes() {
        co_await pass(0, 5);
        trace.push_back(100); // between the passes
        co_await pass(10, 4);
        co_await pass(20, 0);
        trace.push_back(200);
    }
};

const std::vector<int> WHOLE = {0, 1, 2, 3, 4, 100, 10, 11, 12, 13, 200};

TEST(Work, StopsWhereTheBudgetEndsAndGoesOnThereWithTheSameResult) {
    struct Case {
        std::int64_t units;
        int runs; // grants until the work ends
    };
    for (const Case c :
         {Case{1, 10}, Case{2, 5}, Case{3, 4}, Case{4, 3}, Case{9, 2}, Case{10, 1}, Case{50, 1}}) {
        SCOPED_TRACE(c.units);
        Passes p;
        const WorkBudget::Use frames(p.budget);
        Work work = p.passes();
        int runs = 0;
        std::size_t done_before = 0;
        while (!work.done()) {
            p.budget.grant(c.units);
            p.budget.run(work);
            ++runs;
            // Each grant does at most its units of items (the spend that ends it included).
            const std::size_t items = p.trace.size() - done_before;
            EXPECT_LE(items, static_cast<std::size_t>(c.units) + 2);
            done_before = p.trace.size();
            ASSERT_LT(runs, 100);
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(p.trace, WHOLE);
    }
}

TEST(Work, AnUnlimitedBudgetRunsToTheEndAtOnce) {
    Passes p;
    p.budget.unlimited();
    Work work = p.passes();
    p.budget.run(work);
    EXPECT_TRUE(work.done());
    EXPECT_EQ(p.trace, WHOLE);
}

Work throws_after_a_stop(WorkBudget &budget) {
    co_await budget.spend(1);
    throw std::runtime_error("lost");
}

Work awaits(WorkBudget &budget) {
    co_await throws_after_a_stop(budget);
}

TEST(Work, WhatANestedWorkThrowsComesOutOfTheRunThatEndsIt) {
    WorkBudget budget;
    Work work = awaits(budget);
    budget.grant(1);
    EXPECT_NO_THROW(budget.run(work)); // stopped at the spend
    EXPECT_FALSE(work.done());
    budget.grant(1);
    EXPECT_THROW(budget.run(work), std::runtime_error);
}

// Counts the frames alive by a local in each.
struct Alive {
    int &count;
    explicit Alive(int &c) : count(c) { ++count; }
    ~Alive() { --count; }
    Alive(const Alive &) = delete;
    Alive &operator=(const Alive &) = delete;
};

Work inner(WorkBudget &budget, int &alive) {
    const Alive here(alive);
    co_await budget.spend(1);
}

Work outer(WorkBudget &budget, int &alive) {
    const Alive here(alive);
    co_await inner(budget, alive);
}

TEST(Work, DroppingAStoppedWorkEndsEveryFrameOfItsChain) {
    int alive = 0;
    WorkBudget budget;
    const WorkBudget::Use frames(budget);
    {
        Work work = outer(budget, alive);
        budget.grant(1);
        budget.run(work);
        ASSERT_FALSE(work.done());
        EXPECT_EQ(alive, 2);
        budget.forget();
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
