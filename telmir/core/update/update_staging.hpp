// Staging an update on a thread of its own, so that the window goes on and its user can watch
// the copy and cancel it. Construction starts the thread; the destructor cancels it and waits.
#pragma once

#include "telmir/core/update/updater.hpp"

#include <atomic>
#include <exception>
#include <filesystem>
#include <thread>

namespace telmir {

class UpdateStaging {
public:
    UpdateStaging(std::filesystem::path zip, std::filesystem::path executable);
    ~UpdateStaging();
    UpdateStaging(const UpdateStaging &) = delete;
    UpdateStaging &operator=(const UpdateStaging &) = delete;

    const StagingProgress &progress() const noexcept { return _progress; }
    // Asks the thread to stop at the next chunk; nothing staged remains.
    void cancel() noexcept { _progress.cancel(); }
    bool cancelled() const noexcept { return _progress.cancelled(); }
    // Cancels and waits for the thread to end.
    void stop() noexcept;
    bool done() const noexcept { return _done; }

    // Waits for the thread; gives the manifest's path, or rethrows what ended the staging
    // (UpdateCancelled after a cancel).
    std::filesystem::path result();

private:
    void _run(const std::filesystem::path &zip, const std::filesystem::path &executable) noexcept;

    StagingProgress _progress;
    std::atomic<bool> _done = false;
    std::filesystem::path _manifest; // written by the thread, read after it ended
    std::exception_ptr _failure;     // the same
    std::thread _thread;
};

} // namespace telmir
