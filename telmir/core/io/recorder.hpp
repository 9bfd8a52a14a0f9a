// Recordings of the raw input: 16-bit mono WAV files in recdata, complete on disk between blocks.
#pragma once

#include "telmir/core/io/storage.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace telmir {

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

} // namespace telmir
