#pragma once

#include "telmir/core/platform/files.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE, kept out of this header

namespace telmir {

// A WAV file that opened and parsed but whose frame rate or sample format the receiver does not
// decode (anything but 48 kHz, 16-bit PCM). Callers that show a message of their own for this
// case catch this type; the text names the rate and format found.
class UnsupportedWavFormat : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Streams the first channel of a 48 kHz, 16-bit PCM WAV file (any channel count, any header
// variant libsndfile reads: plain, extensible, RF64), scaled as sample / 32768. Memory stays
// bounded whatever the file length. A data chunk cut short yields the whole frames present.
// The file is opened by the system with its full path and handed to libsndfile, so the
// file read is the file named, whatever the name's length.
// Errors are std::runtime_error with a one-line text for the user (without the file's name);
// a file that cannot be opened gives the system's own reason.
class WavReader {
public:
    explicit WavReader(const std::filesystem::path &path);

    // Fills `first_channel` from the start with the next frames' first channel and returns how
    // many it wrote. Fewer than first_channel.size() only at the end of the data; 0 once done.
    std::size_t read(std::span<float> first_channel);

    int channels() const noexcept { return _channels; }
    // Whole frames in the data chunk, as far as the file really holds them.
    std::int64_t frames() const noexcept { return _frames; }
    // The file being read, to tell whether an output would overwrite it.
    FileIdentity identity() const { return _source.identity(); }

private:
    struct Closer {
        void operator()(sf_private_tag *file) const noexcept;
    };

    SystemFile _source; // outlives _file, which reads through its descriptor
    std::unique_ptr<sf_private_tag, Closer> _file;
    int _channels = 0;
    std::int64_t _frames = 0;
    std::vector<std::int16_t> _interleaved; // one slice of frames, reused by every read
};

} // namespace telmir
