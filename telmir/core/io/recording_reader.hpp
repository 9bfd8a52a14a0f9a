#pragma once

#include "telmir/core/dsp/resampler.hpp"
#include "telmir/core/i18n/user_error.hpp"
#include "telmir/core/platform/files.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE, kept out of this header

namespace telmir {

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

// What a recording holds as it is stored, before it is converted for the receiver.
struct RecordingFormat {
    int rate_hz = 0;
    int channels = 0;
    std::string container;   // "WAV", "RF64", "W64", "FLAC", "Ogg Vorbis", "MP3", ...
    std::string encoding;    // libsndfile's name of the samples: "Signed 24 bit PCM", "Vorbis"
    std::int64_t frames = 0; // at rate_hz, as far as the file holds them when opened
};

// Streams one channel of a recording in any format libsndfile reads (WAV of every sample
// format, extensible, RF64 and W64, FLAC, Ogg Vorbis and Opus, MP3, AIFF, ...) at any rate
// from MIN_RATE_HZ to MAX_RATE_HZ, as samples at RATE on the file's own scale (PCM as
// integer / 2^(bits-1), float as stored). A file at RATE is passed on exactly as stored; any
// other rate is converted as it streams, its timeline kept (see Resampler). Memory stays
// bounded whatever the length. The file is opened by the system with its full path and handed
// to libsndfile, so the file read is the file named, whatever the name's length; only a
// regular file is opened, never waiting (a FIFO is refused, not waited on).
// Failures are UserError naming the file (as given) and what was found: its container or codec,
// its rate, the damage met; a file that cannot be opened gives the system's own reason.
class RecordingReader {
public:
    static constexpr int MIN_RATE_HZ = 8000;
    static constexpr int MAX_RATE_HZ = 384000;

    // Reads channel `channel` (0 = the first).
    explicit RecordingReader(const std::filesystem::path &path, int channel = 0);

    // Fills `block` from the start with the next samples at RATE and returns how many it
    // wrote. Fewer than block.size() only at the end of the recording; 0 once done.
    std::size_t read(std::span<float> block);
    // Moves on to sample `frame` at RATE (never back), so that the next read() starts there,
    // or ends when the recording is shorter. The file is positioned there without reading what
    // lies between where it can be, and a conversion from another rate then starts afresh, as
    // at the start of a file; where it cannot (or an MPEG stream), the samples between are read
    // and dropped.
    void skip_to(std::int64_t frame);
    // Back to the recording's first sample, as when it was opened; false, and nothing changed,
    // when the file cannot be positioned.
    bool rewind();
    // Samples at RATE handed out or passed over so far: where the next read() starts.
    std::int64_t position() const noexcept { return _position; }

    const RecordingFormat &format() const noexcept { return _format; }
    int channels() const noexcept { return _format.channels; }
    // The recording's length in samples at RATE, as far as the file holds it when opened.
    std::int64_t frames() const noexcept { return _frames; }
    // Frames the header declares, at the file's rate; no value when it leaves the length open.
    std::optional<std::int64_t> declared_frames() const noexcept { return _declared_frames; }
    // How far into the file the reading is, in frames at its own rate: the progress through it.
    std::int64_t frames_read() const noexcept { return _frames_read; }
    // Once read() has reached the end: why the recording is incomplete when its data ended
    // before the length its header declares; no value for a whole recording.
    std::optional<UserError> cut_short() const;
    // The file being read, to tell whether an output would overwrite it.
    FileIdentity identity() const { return _source.identity(); }

private:
    struct Closer {
        void operator()(sf_private_tag *file) const noexcept;
    };

    // Fills `out` with the next frames' chosen channel at the file's rate; fewer only at the
    // end of the file.
    std::size_t _read_file(std::span<float> out);
    // Converts the next slice of the file; false once the conversion has ended.
    bool _convert_more();

    std::string _name;
    SystemFile _source; // outlives _file, which reads through a duplicate of its descriptor
    std::unique_ptr<sf_private_tag, Closer> _file;
    RecordingFormat _format;
    int _channel = 0;
    std::int64_t _frames = 0;
    std::optional<std::int64_t> _declared_frames;
    std::int64_t _frames_read = 0;
    std::int64_t _position = 0;
    bool _file_ended = false;            // the file has no more frames
    bool _converted_all = false;         // nor the conversion
    std::vector<float> _interleaved;     // one slice of frames, reused by every read
    std::vector<float> _samples;         // the chosen channel of a slice, for the conversion
    std::optional<Resampler> _resampler; // none at RATE
    std::span<const float> _converted;   // converted samples not yet handed out
};

} // namespace telmir
