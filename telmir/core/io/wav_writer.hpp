#pragma once

#include "telmir/core/platform/files.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE, kept out of this header

namespace telmir {

// Writes a mono WAV file of 32-bit float samples, values as given (no scaling or clipping), for
// signals that are not audio to be played as such (an envelope) or that may exceed full scale.
// Samples are gathered and written a megabyte at a time, so a write that fails (a full disk)
// may show itself at a later write or at close(). Errors are std::runtime_error with a
// one-line text for the user (without the file's name), holding the system's own reason where
// the system failed.
class FloatWavWriter {
public:
    // Writes into a file already open for writing, from its start.
    FloatWavWriter(SystemFile file, int rate_hz);
    // Creates the file, or empties it when it exists.
    FloatWavWriter(const std::filesystem::path &path, int rate_hz);

    void write(std::span<const float> samples);
    // Narrows each value to float.
    void write(std::span<const double> samples);
    // Writes what is gathered, finishes the header and makes the file durable; throws when
    // that fails (a full disk may show itself only here). The destructor closes quietly
    // otherwise, leaving out what was still gathered: a file not closed is one given up.
    void close();

private:
    // Samples gathered before they are written: 1 MB.
    static constexpr std::size_t GATHERED = std::size_t{1} << 18;

    struct Closer {
        void operator()(sf_private_tag *file) const noexcept;
    };

    void _check_open() const;
    void _write_gathered();

    SystemFile _target; // outlives _file, which writes through its descriptor
    std::unique_ptr<sf_private_tag, Closer> _file;
    std::vector<float> _gathered; // at most GATHERED samples
};

} // namespace telmir
