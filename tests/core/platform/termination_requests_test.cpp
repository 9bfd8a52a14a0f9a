// The system's requests to end the program: the first one is announced on a descriptor, a
// second one ends the program as the signal would. Each case runs in a child process of its
// own, since the watch is installed once per process.
#include "telmir/core/platform/termination_requests.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace telmir {
namespace {

// Whether the descriptor has something to read, without waiting.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// Exits with 0 when the first `signal_number` was announced and did not end the process.
[[noreturn]] void announce_first(int signal_number) {
    const std::optional<int> fd = watch_termination_requests();
    if (!fd || readable(*fd))
        std::_Exit(2);
    std::raise(signal_number);
    if (!readable(*fd))
        std::_Exit(3);
    take_termination_request();
    std::_Exit(readable(*fd) ? 4 : 0);
}

TEST(TerminationRequestsDeathTest, TheFirstRequestIsAnnounced) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(announce_first(signal_number), testing::ExitedWithCode(0), "")
            << strsignal(signal_number);
    }
}

TEST(TerminationRequestsDeathTest, ASecondRequestEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            watch_termination_requests();
            std::raise(SIGTERM);
            std::raise(SIGINT);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
    EXPECT_EXIT(
        {
            watch_termination_requests();
            std::raise(SIGHUP);
            std::raise(SIGHUP);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGHUP), "");
}

// A program started with a signal ignored (nohup) keeps it ignored.
TEST(TerminationRequestsDeathTest, IgnoredSignalsStayIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            const std::optional<int> fd = watch_termination_requests();
            std::raise(SIGHUP);
            std::_Exit(readable(*fd) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TerminationRequests, TheSameDescriptorEveryTime) {
    const std::optional<int> first = watch_termination_requests();
    ASSERT_TRUE(first);
    EXPECT_EQ(watch_termination_requests(), first);
    EXPECT_FALSE(readable(*first));
}

} // namespace
} // namespace telmir
