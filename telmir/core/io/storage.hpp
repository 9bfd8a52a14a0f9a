#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A recording in recdata/<timestamp>.wav (or <timestamp>-1.wav, -2, ... when taken):
// mono 16-bit PCM with the canonical 44-byte header, which is brought up to date after every
// block so the file on disk is a valid WAV between blocks. A recording that would pass the
// 32-bit size limit of the format continues in the next free name.
class Recorder {
public:
    // Largest data chunk a file may hold: the RIFF size (36 + data) must fit in 32 bits.
    static constexpr std::uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36 - 1;

    // Opens the file at once; throws std::runtime_error when it cannot be created.
    // max_data_bytes lowers the per-file limit (tests); it is rounded down to whole samples.
    explicit Recorder(const std::filesystem::path &root = {}, int rate = 48000,
                      const std::optional<DateTime> &now = std::nullopt,
                      std::uint64_t max_data_bytes = MAX_DATA_BYTES);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Appends a block (full scale +-1.0, any length); does nothing once closed.
    // Throws std::runtime_error when the file cannot be written.
    void write(std::span<const float> data);
    // Finalises and closes the file; a second call does nothing.
    void close();

    bool is_open() const noexcept { return _wav != nullptr; }
    // The file being written (the last one once closed).
    const std::filesystem::path &path() const noexcept { return _path; }

private:
    void _open_next();
    void _write_samples(std::span<const std::int16_t> samples);

    std::filesystem::path _root;
    int _rate;
    std::optional<DateTime> _now;
    std::uint64_t _max_data_bytes;
    std::uint64_t _data_bytes = 0;
    std::vector<std::int16_t> _samples; // conversion buffer, reused from block to block
    std::filesystem::path _path;
    void *_wav = nullptr; // SNDFILE*, kept opaque so sndfile.h stays out of the header
};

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
    void append_to_day(const std::filesystem::path &path, std::string_view text);

    std::filesystem::path _root;
    std::string _lastday;
    std::optional<std::filesystem::path> _moved_aside;
};

} // namespace telmir
