#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace telmir {

// A local date and time (as from localtime_r); tests and callers pass one to fix the clock.
using DateTime = std::tm;

// Every function and class below takes an optional data root; an empty path means base_dir().

// The data root: the executable's folder in the packaged build, the source tree's root otherwise.
std::filesystem::path base_dir();

// Creates config, recdata and masterdata under the root (an existing folder is fine) and
// returns the root. Throws std::runtime_error when a folder cannot be created.
std::filesystem::path folders(const std::filesystem::path &root = {});

// The given time, or the current local time, as "YYYYMMDD-HHMMSS".
std::string timestamp(const std::optional<DateTime> &now = std::nullopt);

// The current local time.
DateTime local_now();

// Text whose line breaks are '\n', with the platform's line separator instead.
std::string platform_lines(std::string_view text);

// Appends decoded text to masterdata/YYYYMMDD_ALL.txt (the local date of the append),
// opening and closing the file on every call. Writes a day header before this object's
// first text of each day. Throws std::runtime_error when the file cannot be written.
//
// Text goes only into a regular file of its own: something else under the day's name (a link,
// which would carry the text into its target, a second name of another file, a FIFO) is moved
// aside to "<name>.moved" (or "<name>.moved-2", ...) and a new file is started.
class Transcript {
public:
    explicit Transcript(const std::filesystem::path &root = {});

    void append(std::string_view text, const std::optional<DateTime> &now = std::nullopt);

    const std::filesystem::path &root() const noexcept { return _root; }
    // Where the last thing moved aside went, once: the next call gives no value.
    std::optional<std::filesystem::path> take_moved_aside() noexcept {
        return std::exchange(_moved_aside, std::nullopt);
    }

private:
    void _append_to_day(const std::filesystem::path &path, std::string_view text);

    std::filesystem::path _root;
    std::string _lastday;
    std::optional<std::filesystem::path> _moved_aside;
};

} // namespace telmir
