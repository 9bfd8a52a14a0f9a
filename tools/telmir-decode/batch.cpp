#include "batch.hpp"

#include "telmir/core/platform/standard_streams.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

namespace telmir::decode_cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the printer looks at the progress, and how long a run goes before it shows.
constexpr std::chrono::milliseconds POLL{100};
constexpr std::chrono::seconds PROGRESS_AFTER{1};

// Standard output and error on one terminal or apart. The progress line lives on standard
// error; it is wiped before anything else is written there or to a terminal's standard
// output, and drawn again only while the decoded text stands at the start of a line.
class Console {
public:
    Console()
        : _progress(standard_error_is_terminal()),
          _shared(_progress && standard_output_is_terminal()), _start(Clock::now()) {}

    // Standard output's own failures are found by the final flush.
    void text(std::string_view text) {
        if (text.empty()) {
            return;
        }
        if (_shared) {
            clear_progress();
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        _line_start = text.back() == '\n';
    }

    void error(const std::string &line) noexcept {
        std::fflush(stdout);
        clear_progress();
        print_error(line);
    }

    // Drawn again only when it changed. Like every report, it never throws.
    void progress(const std::string &line) noexcept {
        if (!_progress || Clock::now() - _start < PROGRESS_AFTER || (_shared && !_line_start) ||
            (_drawn > 0 && line == _line)) {
            return;
        }
        try {
            // Padded to wipe a longer line drawn before.
            const std::string shown = fmt::format("\r{:<{}}", line, std::max(_drawn, line.size()));
            std::fwrite(shown.data(), 1, shown.size(), stderr);
            std::fflush(stderr);
            _drawn = line.size();
            _line = line;
        } catch (...) {
        }
    }

    void clear_progress() noexcept {
        if (_drawn == 0) {
            return;
        }
        std::fputc('\r', stderr);
        for (std::size_t i = 0; i < _drawn; ++i) {
            std::fputc(' ', stderr);
        }
        std::fputc('\r', stderr);
        std::fflush(stderr);
        _drawn = 0;
    }

private:
    bool _progress;
    bool _shared;
    Clock::time_point _start;
    bool _line_start = true;
    std::size_t _drawn = 0; // length of the progress line on the terminal, 0 when none
    std::string _line;      // the line drawn
};

std::string progress_line(const std::vector<FileReport> &reports) {
    double sum = 0.0;
    std::size_t finished = 0;
    for (const FileReport &report : reports) {
        sum += report.finished() ? 1.0 : report.fraction();
        finished += report.finished() ? 1 : 0;
    }
    const double percent = 100.0 * sum / static_cast<double>(reports.size());
    return fmt::format("telmir-decode: {} of {} files, {:.0f} %", finished, reports.size(),
                       percent);
}

// Prints one file's text as it comes and then its end; false when it failed.
bool print_file(std::vector<FileReport> &reports, std::size_t index, Console &console) {
    FileReport &report = reports[index];
    bool printed = false;
    for (;;) {
        FileReport::Taken taken = report.take(POLL);
        console.text(taken.text);
        printed = printed || !taken.text.empty();
        if (taken.done) {
            break;
        }
        console.progress(progress_line(reports));
    }
    if (!report.failure().empty()) {
        if (printed) {
            console.text("\n");
        }
        console.error(report.failure());
        return false;
    }
    console.text("\n");
    return true;
}

} // namespace

void FileReport::add_text(std::string_view text) {
    if (text.empty()) {
        return;
    }
    {
        const std::scoped_lock lock(_mutex);
        _text += text;
    }
    _changed.notify_all();
}

void FileReport::finish(std::string failure) {
    {
        const std::scoped_lock lock(_mutex);
        _failure = std::move(failure);
        _done = true;
    }
    _finished.store(true, std::memory_order_relaxed);
    _changed.notify_all();
}

FileReport::Taken FileReport::take(std::chrono::milliseconds wait) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, wait, [this] { return _done || !_text.empty(); });
    Taken taken{std::move(_text), _done};
    _text.clear();
    return taken;
}

double FileReport::fraction() const noexcept {
    const std::int64_t total = _frames_total.load(std::memory_order_relaxed);
    if (total <= 0) {
        return 0.0;
    }
    const std::int64_t done = _frames_done.load(std::memory_order_relaxed);
    return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

void print_error(const std::string &message) noexcept {
    try {
        const std::string line = fmt::format("telmir-decode: {}\n", message);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
    }
}

bool run_batch(const std::vector<fs::path> &inputs, int jobs, const DecodeFile &decode) {
    std::vector<FileReport> reports(inputs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < inputs.size(); i = next++) {
            try {
                decode(inputs[i], reports[i]);
            } catch (const std::exception &e) {
                // Out of memory and the like: still a failure with a reason.
                reports[i].finish(e.what());
            }
        }
    };
    const auto threads =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), inputs.size());
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back(work);
    }
    Console console;
    const bool several = inputs.size() > 1;
    bool ok = true;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) {
            console.text("\n");
        }
        if (several) {
            console.text(fmt::format("==> {} <==\n", inputs[i].string()));
        }
        ok = print_file(reports, i, console) && ok;
    }
    console.clear_progress();
    return ok;
}

} // namespace telmir::decode_cli
