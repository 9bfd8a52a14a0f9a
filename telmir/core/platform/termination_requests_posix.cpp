#include "telmir/core/platform/termination_requests.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace telmir {

namespace {

constexpr std::array<int, 3> TERMINATION_SIGNALS = {SIGTERM, SIGINT, SIGHUP};

// Written by the signal handler, which may only touch lock-free atomics and call
// async-signal-safe functions.
std::atomic<int> request_pipe_in{-1};
std::atomic<bool> requested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void on_termination_signal(int signal_number) {
    const int saved_errno = errno;
    if (requested.exchange(true)) {
        // A second request: the signal's own effect, once this handler returns.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal_number, &fallback, nullptr);
        raise(signal_number);
    } else {
        const char byte = static_cast<char>(signal_number);
        [[maybe_unused]] const ssize_t written = write(request_pipe_in.load(), &byte, 1);
    }
    errno = saved_errno;
}

int install() {
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        throw std::runtime_error(std::string("Cannot watch termination requests: ") +
                                 std::strerror(errno));
    // Neither end blocks: the handler must never wait, nor the reader once it is drained.
    for (int fd : ends) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    request_pipe_in = ends[1];
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal_number : TERMINATION_SIGNALS)
        sigaddset(&action.sa_mask, signal_number); // handlers never nest
    for (int signal_number : TERMINATION_SIGNALS) {
        struct sigaction previous {};
        sigaction(signal_number, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN)
            sigaction(signal_number, &action, nullptr);
    }
    return ends[0];
}

} // namespace

std::optional<int> watch_termination_requests() {
    static const int request_pipe_out = install();
    return request_pipe_out;
}

void take_termination_request() {
    const std::optional<int> fd = watch_termination_requests();
    char bytes[16];
    while (read(*fd, bytes, sizeof bytes) > 0) {
    }
}

} // namespace telmir
