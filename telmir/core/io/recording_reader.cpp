#include "telmir/core/io/recording_reader.hpp"

#include "telmir/core/base/constants.hpp"
#include "telmir/core/io/sound_format.hpp"
#include "telmir/core/io/wav_header.hpp"

#include <sndfile.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace telmir {

namespace {

// Frames per libsndfile call: bounds the buffers whatever span the caller passes.
constexpr std::size_t SLICE_FRAMES = 2048;
// Samples in one MPEG audio frame (layer III at 32 to 48 kHz; fewer at lower rates).
constexpr std::int64_t MPEG_FRAME = 1152;
// Above what libsndfile's int holds: a rate no writer means.
constexpr std::uint32_t LARGEST_RATE_HZ = 0x7FFFFFFF;

NamedValues named(const std::string &name) {
    return {{"name", name}};
}

NamedValues named(const std::string &name, NamedValue value) {
    return {{"name", name}, std::move(value)};
}

// Opens the file itself, so that libsndfile never sees the name: the system's own reason when
// it cannot be opened, and anything but a regular file refused before libsndfile reads it.
SystemFile open_source(const std::filesystem::path &path, const std::string &name) {
    try {
        return open_regular_file(path);
    } catch (const NotRegularFile &error) {
        if (error.is_folder())
            throw UserError(tr_source("{name} はフォルダーです。WAVファイルを選んでください。"),
                            named(name));
        throw UserError(tr_source("{name} は通常のファイルではありません（FIFO・デバイスなど）。"
                                  "WAVファイルを選んでください。"),
                        named(name));
    } catch (const SystemFileError &error) {
        throw UserError(tr_source("{name} を開けません: {detail}"),
                        named(name, {"detail", error.reason()}));
    }
}

// libsndfile's own text, without the "Error : " some of its texts begin with.
std::string library_text(const char *text) {
    constexpr std::string_view PREFIX = "Error : ";
    std::string detail = text == nullptr ? std::string() : std::string(text);
    if (detail.starts_with(PREFIX))
        detail.erase(0, PREFIX.size());
    return detail;
}

UserError unsupported(const std::string &name, const std::string &format) {
    return UserError(tr_source("{name}: {format}には対応していません。"),
                     named(name, {"format", format}));
}

// What in a WAV header made libsndfile refuse the file, in the user's words; libsndfile's own
// text only where the header shows nothing wrong.
UserError wav_failure(const std::string &name, const WavHeader &header) {
    if (header.container == WavContainer::Rf64 && !header.has_ds64) {
        return UserError(
            tr_source(
                "{name}: RF64形式ですがds64チャンクがありません。WAVファイルが壊れています。"),
            named(name));
    }
    if (!header.format) {
        return UserError(tr_source("{name}: fmt チャンクがありません。WAVファイルが壊れています。"),
                         named(name));
    }
    if (const auto codec = undecoded_wave_codec(header.format->tag)) {
        return unsupported(name, *codec);
    }
    if (header.format->channels == 0) {
        return UserError(
            tr_source("{name}: ヘッダーのチャンネル数が0です。WAVファイルが壊れています。"),
            named(name));
    }
    if (header.format->rate_hz == 0 || header.format->rate_hz > LARGEST_RATE_HZ) {
        return UserError(
            tr_source(
                "{name}: ヘッダーの標本化レートが {rate} Hz です。WAVファイルが壊れています。"),
            named(name, {"rate", std::int64_t{header.format->rate_hz}}));
    }
    if (header.data_chunks == 0) {
        return UserError(tr_source("{name}: dataチャンクがありません。WAVファイルが壊れています。"),
                         named(name));
    }
    if (header.data_chunks > 1) {
        return UserError(
            tr_source("{name}: dataチャンクが{count}個あります。WAVファイルが壊れています。"),
            named(name, {"count", header.data_chunks}));
    }
    return UserError(tr_source("{name}: WAVファイルとして読めません（{detail}）。"),
                     named(name, {"detail", library_text(sf_strerror(nullptr))}));
}

// Why libsndfile refused a file that is no WAV file: the container or codec its first bytes
// show when libsndfile does not decode it, damage when it does.
UserError open_failure(const std::filesystem::path &path, const std::string &name,
                       const WavHeader &header) {
    if (header.container != WavContainer::Other)
        return wav_failure(name, header);
    const FileKind kind = identify_file(path);
    if (kind.name.empty())
        return UserError(tr_source("{name} は読み込める録音ではありません（WAV・FLAC・Ogg "
                                   "Vorbis／Opus・MP3などに対応しています）。"),
                         named(name));
    if (!kind.readable)
        return unsupported(name, kind.name);
    return UserError(
        tr_source("{name}: {format}ファイルとして読めません（{detail}）。"),
        {{"name", name}, {"format", kind.name}, {"detail", library_text(sf_strerror(nullptr))}});
}

void check_rate(const std::string &name, int rate_hz) {
    if (rate_hz < RecordingReader::MIN_RATE_HZ || rate_hz > RecordingReader::MAX_RATE_HZ)
        throw UserError(
            tr_source("{name}: 標本化レート {rate} Hz には対応していません（8～384 kHz）。"),
            named(name, {"rate", rate_hz}));
}

void check_channel(const std::string &name, int channel, int channels) {
    if (channel < 0 || channel >= channels)
        throw UserError(
            tr_source(
                "{name}: チャンネル {channel} はありません（{count} チャンネルのファイル）。"),
            {{"name", name}, {"channel", channel + 1}, {"count", channels}});
}

// Bytes of one sample of a plain PCM or float encoding; 0 for a coded one, whose data chunk's
// size tells no frame count.
int sample_bytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// The length the header declares. A WAV header's data chunk says it even when the data was cut
// short (libsndfile counts only what is there); FLAC's STREAMINFO and an MP3's Xing header
// give libsndfile the declared length itself; other files tell none beyond what they hold.
std::optional<std::int64_t> frames_declared(const std::filesystem::path &path,
                                            const WavHeader &header, const SF_INFO &info) {
    if (header.container == WavContainer::Other) {
        const int major = info.format & SF_FORMAT_TYPEMASK;
        const bool declared =
            major == SF_FORMAT_FLAC || (major == SF_FORMAT_MPEG && mpeg_declares_length(path));
        if (declared && info.frames > 0 && info.frames != std::numeric_limits<sf_count_t>::max())
            return info.frames;
        return std::nullopt;
    }
    const int bytes = sample_bytes(info.format);
    if (!header.data_bytes || bytes == 0 || info.channels <= 0)
        return std::nullopt;
    return static_cast<std::int64_t>(
        *header.data_bytes /
        (static_cast<std::uint64_t>(bytes) * static_cast<std::uint64_t>(info.channels)));
}

std::int64_t frames_at_rate(std::int64_t frames, int rate_hz) {
    if (rate_hz == RATE)
        return frames;
    return std::llround(static_cast<double>(frames) * RATE / rate_hz);
}

} // namespace

void RecordingReader::Closer::operator()(sf_private_tag *file) const noexcept {
    sf_close(file);
}

RecordingReader::RecordingReader(const std::filesystem::path &path, int channel)
    : _name(path.string()), _source(open_source(path, _name)), _channel(channel) {
    const WavHeader header = read_wav_header(_source);
    SF_INFO info{};
    // libsndfile gets a descriptor of its own to close: it closes the one it is given when it
    // refuses a file, even when told not to, and a second close of that number by _source
    // could close a file another thread has opened under it meanwhile.
    _file.reset(sf_open_fd(_source.duplicate().release(), SFM_READ, &info, SF_TRUE));
    if (!_file)
        throw open_failure(path, _name, header);
    const std::int64_t present = info.frames == std::numeric_limits<sf_count_t>::max()
                                     ? 0
                                     : std::max<sf_count_t>(info.frames, 0);
    _format = {info.samplerate, info.channels, container_name(info.format),
               encoding_name(info.format), present};
    check_rate(_name, info.samplerate);
    check_channel(_name, channel, info.channels);
    // Floats on the file's own scale: PCM as integer / 2^(bits-1), float samples as stored.
    sf_command(_file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    _frames = frames_at_rate(present, info.samplerate);
    _declared_frames = frames_declared(path, header, info);
    _interleaved.resize(SLICE_FRAMES * static_cast<std::size_t>(info.channels));
    if (info.samplerate != RATE) {
        _resampler.emplace(info.samplerate);
        _samples.resize(SLICE_FRAMES);
    }
}

std::size_t RecordingReader::_read_file(std::span<float> out) {
    const auto channels = static_cast<std::size_t>(_format.channels);
    const auto channel = static_cast<std::size_t>(_channel);
    std::size_t done = 0;
    while (done < out.size() && !_file_ended) {
        const std::size_t want = std::min(out.size() - done, SLICE_FRAMES);
        // A mono file's frames are its samples: read in place, without a copy.
        float *into = channels == 1 ? out.data() + done : _interleaved.data();
        const sf_count_t got = sf_readf_float(_file.get(), into, static_cast<sf_count_t>(want));
        const auto frames = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
        if (channels != 1) {
            for (std::size_t i = 0; i < frames; ++i) {
                out[done + i] = _interleaved[i * channels + channel];
            }
        }
        done += frames;
        _frames_read += static_cast<std::int64_t>(frames);
        if (frames < want) {
            if (sf_error(_file.get()) != SF_ERR_NO_ERROR) {
                const std::string detail = fmt::format("{}: {}", _format.container,
                                                       library_text(sf_strerror(_file.get())));
                throw UserError(tr_source("{name}: 読み込みに失敗しました（{detail}）。"),
                                named(_name, {"detail", detail}));
            }
            _file_ended = true;
        }
    }
    return done;
}

bool RecordingReader::_convert_more() {
    if (_converted_all)
        return false;
    const std::size_t got = _read_file(_samples);
    if (got == 0) {
        _converted = _resampler->finish();
        _converted_all = true;
        return !_converted.empty();
    }
    _converted = _resampler->process(std::span<const float>(_samples).first(got));
    return true;
}

std::size_t RecordingReader::read(std::span<float> block) {
    if (!_resampler) {
        const std::size_t done = _read_file(block);
        _position += static_cast<std::int64_t>(done);
        return done;
    }
    std::size_t done = 0;
    while (done < block.size()) {
        if (_converted.empty() && !_convert_more())
            break;
        const std::size_t n = std::min(block.size() - done, _converted.size());
        std::copy_n(_converted.begin(), n, block.begin() + static_cast<std::ptrdiff_t>(done));
        _converted = _converted.subspan(n);
        done += n;
    }
    _position += static_cast<std::int64_t>(done);
    return done;
}

void RecordingReader::skip_to(std::int64_t frame) {
    if (frame <= _position)
        return;
    const int rate_hz = _format.rate_hz;
    const std::int64_t file_frame =
        _resampler ? std::llround(static_cast<double>(frame) * rate_hz / RATE) : frame;
    // Within what the file held when opened: beyond it libsndfile may not position, and a file
    // cut short meanwhile is met by reading, as it would be without the skip. An MPEG stream
    // is read through: positioned inside it, the decoder prints complaints to standard error
    // about the frames whose bits lie before the position.
    const bool mpeg = _format.container.starts_with("MP");
    if (!mpeg && file_frame < _format.frames && !_converted_all &&
        sf_seek(_file.get(), file_frame, SEEK_SET) == file_frame) {
        _frames_read = file_frame;
        _file_ended = false;
        if (_resampler) {
            _resampler.emplace(rate_hz);
            _converted = {};
        }
        _position = frame;
        return;
    }
    std::array<float, SLICE_FRAMES> dropped{};
    while (_position < frame) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(frame - _position, static_cast<std::int64_t>(dropped.size())));
        if (read(std::span(dropped).first(n)) == 0)
            break;
    }
}

bool RecordingReader::rewind() {
    if (sf_seek(_file.get(), 0, SEEK_SET) != 0)
        return false;
    _frames_read = 0;
    _position = 0;
    _file_ended = false;
    _converted_all = false;
    if (_resampler) {
        _resampler.emplace(_format.rate_hz);
    }
    _converted = {};
    return true;
}

std::optional<UserError> RecordingReader::cut_short() const {
    // An MPEG decoder may end up to a frame off the length its header states.
    const std::int64_t slack = _format.container.starts_with("MP") ? MPEG_FRAME : 0;
    if (!_file_ended || !_declared_frames || _frames_read + slack >= *_declared_frames)
        return std::nullopt;
    const auto seconds = [this](std::int64_t frames) {
        return static_cast<double>(frames) / _format.rate_hz;
    };
    return UserError(tr_source("{name}: 録音が途中で切れています（ヘッダーでは {declared:.2f} "
                               "秒、ファイルには {present:.2f} 秒）。"),
                     {{"name", _name},
                      {"declared", seconds(*_declared_frames)},
                      {"present", seconds(_frames_read)}});
}

} // namespace telmir
