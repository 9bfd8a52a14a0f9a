/*
 * Runs prepare_update on a worker thread and keeps its manifest path or exception in plain fields,
 * which result() reads only after joining the thread.
 */
#include "telmir/core/update/update_staging.hpp"

#include <utility>

namespace telmir {

UpdateStaging::UpdateStaging(std::filesystem::path zip, std::filesystem::path executable) {
    _thread = std::thread([this, zip = std::move(zip), executable = std::move(executable)] {
        _run(zip, executable);
    });
}

UpdateStaging::~UpdateStaging() {
    stop();
}

void UpdateStaging::stop() noexcept {
    cancel();
    if (_thread.joinable())
        _thread.join();
}

void UpdateStaging::_run(const std::filesystem::path &zip,
                         const std::filesystem::path &executable) noexcept {
    try {
        _manifest = prepare_update(zip, executable, std::nullopt, &_progress);
    } catch (...) {
        // An exception leaving a thread's function would call std::terminate, so it is kept for
        // result() to rethrow.
        _failure = std::current_exception();
    }
    // Set after a failure too: done means ended, not succeeded.
    _done = true;
}

std::filesystem::path UpdateStaging::result() {
    if (_thread.joinable())
        _thread.join();
    if (_failure)
        std::rethrow_exception(_failure);
    return _manifest;
}

} // namespace telmir
