// Several recordings decoded at once on a pool of threads, their texts printed in the order the
// files were given: the file whose turn it is prints as it decodes, the others wait their turn
// with their texts held. A progress line on standard error while a person watches.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace telmir::decode_cli {

// What the decoding of one file reports to the printer; safe to use from the decoding thread
// while the printer reads it.
class FileReport {
public:
    void add_text(std::string_view text);
    // Progress through the file, in its own samples.
    void set_progress(std::int64_t done, std::int64_t total) noexcept {
        _frames_done.store(done, std::memory_order_relaxed);
        _frames_total.store(total, std::memory_order_relaxed);
    }
    // The end: `failure` is the line for standard error when the file failed (after any text
    // it reported, as for a recording cut short), empty when it was decoded.
    void finish(std::string failure);

    // Printer's side: waits up to `wait` for text or the end; takes the text so far.
    struct Taken {
        std::string text;
        bool done = false;
    };
    Taken take(std::chrono::milliseconds wait);
    // The share of the file decoded, 0 to 1, and whether it has ended.
    double fraction() const noexcept;
    bool finished() const noexcept { return _finished.load(std::memory_order_relaxed); }
    // Valid once take() has reported the end.
    const std::string &failure() const noexcept { return _failure; }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _text;
    bool _done = false;
    std::string _failure;
    std::atomic<bool> _finished{false};
    std::atomic<std::int64_t> _frames_done{0};
    std::atomic<std::int64_t> _frames_total{0};
};

using DecodeFile = std::function<void(const std::filesystem::path &input, FileReport &report)>;

// Decodes every input with `decode` on up to `jobs` threads and prints the texts in order, each
// after a heading when there are several, with one line break after each text and an empty line
// between files. Returns whether every file decoded without a failure.
bool run_batch(const std::vector<std::filesystem::path> &inputs, int jobs,
               const DecodeFile &decode);

// One line on standard error, "telmir-decode: " first; never throws.
void print_error(const std::string &message) noexcept;

} // namespace telmir::decode_cli
