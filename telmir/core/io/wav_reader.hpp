#pragma once

#include "telmir/core/i18n/user_error.hpp"
#include "telmir/core/platform/files.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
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

// A recording whose data ended before the length its header declares (a copy that stopped, a
// disk that filled, a file cut while it was read), with the text decoded from what was there.
class CutShortRecording : public UserError {
public:
    CutShortRecording(const UserError &reason, std::string decoded)
        : UserError(reason), _decoded(std::move(decoded)) {}
    const std::string &decoded() const noexcept { return _decoded; }

private:
    std::string _decoded;
};

// Streams the first channel of a 48 kHz, 16-bit PCM WAV file (any channel count, any header
// variant libsndfile reads: plain, extensible, RF64), scaled as sample / 32768. Memory stays
// bounded whatever the file length. The file is opened by the system with its full path and
// handed to libsndfile, so the file read is the file named, whatever the name's length; only a
// regular file is opened, never waiting (a FIFO is refused, not waited on).
// Failures are UserError naming the file (as given) and what was found; a file that cannot be
// opened gives the system's own reason as the detail.
class WavReader {
public:
    explicit WavReader(const std::filesystem::path &path);

    // Fills `first_channel` from the start with the next frames' first channel and returns how
    // many it wrote. Fewer than first_channel.size() only at the end of the data; 0 once done.
    std::size_t read(std::span<float> first_channel);

    int channels() const noexcept { return _channels; }
    // Whole frames in the data chunk, as far as the file really holds them when opened.
    std::int64_t frames() const noexcept { return _frames; }
    // Whole frames the header declares; no value when it leaves the length open.
    std::optional<std::int64_t> declared_frames() const noexcept { return _declared_frames; }
    // Once read() has reached the end: why the recording is incomplete when its data ended
    // before the length its header declares; no value for a whole recording.
    std::optional<UserError> cut_short() const;
    // The file being read, to tell whether an output would overwrite it.
    FileIdentity identity() const { return _source.identity(); }

private:
    struct Closer {
        void operator()(sf_private_tag *file) const noexcept;
    };

    std::string _name;
    SystemFile _source; // outlives _file, which reads through its descriptor
    std::unique_ptr<sf_private_tag, Closer> _file;
    int _channels = 0;
    std::int64_t _frames = 0;
    std::optional<std::int64_t> _declared_frames;
    std::int64_t _frames_read = 0;
    bool _ended = false;
    std::vector<std::int16_t> _interleaved; // one slice of frames, reused by every read
};

} // namespace telmir
