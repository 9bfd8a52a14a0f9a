/*
 * Opens a WAV file, checks that it is one the receiver can decode, and streams its first channel
 * as floats. The constructor opens the file through the system, walks the header, then gives the
 * same descriptor to libsndfile; the walked header explains a refusal and supplies the declared
 * length. read() goes through a fixed buffer slice by slice and counts the frames delivered.
 * cut_short() compares that count with the declared one, so it has an answer only after read() has
 * met the end.
 */
#include "telmir/core/io/wav_reader.hpp"

#include "telmir/core/io/wav_header.hpp"

#include <sndfile.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace telmir {

namespace {

// The buffer holds int16_t but is passed to sf_readf_short, which takes short.
static_assert(sizeof(short) == sizeof(std::int16_t));

// Frames per libsndfile call: bounds the interleaved buffer whatever span the caller passes.
constexpr std::size_t SLICE_FRAMES = 2048;
constexpr int ACCEPTED_RATE_HZ = 48000;
// Above what libsndfile's int holds: a rate no writer means.
constexpr std::uint32_t MAX_RATE_HZ = 0x7FFFFFFF;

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

// libsndfile's name of a major format or a subtype ("AIFF (Apple/SGI)", "Signed 24 bit PCM").
std::string format_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    // The query concerns the library, not an open file, hence the null handle. A format libsndfile
    // does not know is shown by its number in hex.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
        return fmt::format("format 0x{:x}", format);
    }
    return info.name;
}

bool is_wav_container(int format) {
    // The mask drops the subtype and byte-order bits. Extensible and RF64 files have major types
    // of their own, so all three are listed.
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return true;
    default:
        return false;
    }
}

// What in the header made libsndfile refuse the file, in the user's words; libsndfile's own
// text only where the header shows nothing wrong.
UserError open_failure(const std::string &name, const WavHeader &header) {
    // The checks run from the container inward, and the first that fits names the cause. Their
    // order matters: the channel and rate checks read header.format, which the branch before them
    // has shown to be present. An Other container that libsndfile refused for a different reason
    // falls through to the general message.
    if (header.container == WavContainer::Other) {
        // With a null handle sf_error reports the last failed open, so no other libsndfile call
        // should come between that open and this function.
        if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
            return UserError(tr_source("{name} はWAVファイルではありません。"), named(name));
    } else if (header.container == WavContainer::Rf64 && !header.has_ds64) {
        return UserError(
            tr_source(
                "{name}: RF64形式ですがds64チャンクがありません。WAVファイルが壊れています。"),
            named(name));
    } else if (!header.format) {
        return UserError(tr_source("{name}: fmt チャンクがありません。WAVファイルが壊れています。"),
                         named(name));
    } else if (header.format->channels == 0) {
        return UserError(
            tr_source("{name}: ヘッダーのチャンネル数が0です。WAVファイルが壊れています。"),
            named(name));
    } else if (header.format->rate_hz == 0 || header.format->rate_hz > MAX_RATE_HZ) {
        // The rate is widened to 64 bits so that a value such as 4294967295 is shown as it stands
        // and not as a negative number.
        return UserError(
            tr_source(
                "{name}: ヘッダーの標本化レートが {rate} Hz です。WAVファイルが壊れています。"),
            named(name, {"rate", std::int64_t{header.format->rate_hz}}));
    } else if (header.data_chunks == 0) {
        return UserError(tr_source("{name}: dataチャンクがありません。WAVファイルが壊れています。"),
                         named(name));
    } else if (header.data_chunks > 1) {
        return UserError(
            tr_source("{name}: dataチャンクが{count}個あります。WAVファイルが壊れています。"),
            named(name, {"count", header.data_chunks}));
    }
    return UserError(tr_source("{name}: WAVファイルとして読めません（{detail}）。"),
                     named(name, {"detail", sf_strerror(nullptr)}));
}

std::optional<std::int64_t> frames_declared(const WavHeader &header, int channels) {
    if (!header.data_bytes || channels <= 0)
        return std::nullopt;
    // A 16-bit sample takes two bytes per channel, and an incomplete last frame is dropped: 1001
    // bytes of stereo make 250 frames.
    return static_cast<std::int64_t>(*header.data_bytes / (2 * static_cast<unsigned>(channels)));
}

} // namespace

void WavReader::Closer::operator()(sf_private_tag *file) const noexcept {
    sf_close(file);
}

WavReader::WavReader(const std::filesystem::path &path)
    : _name(path.string()), _source(open_source(path, _name)) {
    // Walked before libsndfile opens the file, so the findings are at hand if the open fails.
    const WavHeader header = read_wav_header(_source);
    SF_INFO info{};
    // SF_FALSE leaves the descriptor with _source, which closes it; sf_close must not close it as
    // well.
    _file.reset(sf_open_fd(_source.fd(), SFM_READ, &info, SF_FALSE));
    if (!_file) {
        throw open_failure(_name, header);
    }
    // libsndfile also opens other formats, such as AIFF, so a successful open does not yet mean a
    // WAV file.
    if (!is_wav_container(info.format)) {
        throw UserError(tr_source("{name} はWAVファイルではありません（{format}）。"),
                        named(_name, {"format", format_name(info.format & SF_FORMAT_TYPEMASK)}));
    }
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (info.samplerate != ACCEPTED_RATE_HZ || subtype != SF_FORMAT_PCM_16) {
        throw UnsupportedWavFormat(
            fmt::format("{} Hz, {}: only 48 kHz / 16-bit PCM WAV files are supported",
                        info.samplerate, format_name(subtype)));
    }
    _channels = info.channels;
    _frames = info.frames;
    _declared_frames = frames_declared(header, _channels);
    // Room for one full slice of all channels, 4096 samples for stereo. read() never asks for more
    // frames than this holds.
    _interleaved.resize(SLICE_FRAMES * static_cast<std::size_t>(_channels));
}

std::size_t WavReader::read(std::span<float> first_channel) {
    const auto channels = static_cast<std::size_t>(_channels);
    std::size_t done = 0;
    while (done < first_channel.size() && !_ended) {
        // A span of 5000 frames is read as 2048, 2048 and 904.
        const std::size_t want = std::min(first_channel.size() - done, SLICE_FRAMES);
        // Shorts, not floats: libsndfile's float scaling would divide by 32767.
        const sf_count_t got =
            sf_readf_short(_file.get(), _interleaved.data(), static_cast<sf_count_t>(want));
        // A negative result would turn into a huge size_t, so it counts as no frames and reaches
        // the short-read branch below.
        const auto frames = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
        for (std::size_t i = 0; i < frames; ++i) {
            // Samples are interleaved by frame, so the first channel of frame i lies at i *
            // channels. -32768 becomes exactly -1.0, and 32767 stays just below 1.0.
            first_channel[done + i] = static_cast<float>(_interleaved[i * channels]) / 32768.0F;
        }
        done += frames;
        _frames_read += static_cast<std::int64_t>(frames);
        // A short slice means the end or an error, and only the end sets _ended. When the data
        // ends exactly with the span, nothing is short yet: the next call returns 0 and sets it.
        if (frames < want) {
            if (sf_error(_file.get()) != SF_ERR_NO_ERROR) {
                throw UserError(tr_source("{name}: 読み込みに失敗しました（{detail}）。"),
                                named(_name, {"detail", sf_strerror(_file.get())}));
            }
            _ended = true;
        }
    }
    return done;
}

std::optional<UserError> WavReader::cut_short() const {
    if (!_ended || !_declared_frames || _frames_read >= *_declared_frames)
        return std::nullopt;
    // Dividing by the constant is right because the constructor accepts no other rate: 480000
    // declared and 120000 read frames show as 10.00 and 2.50 seconds.
    const auto seconds = [](std::int64_t frames) {
        return static_cast<double>(frames) / ACCEPTED_RATE_HZ;
    };
    return UserError(tr_source("{name}: 録音が途中で切れています（ヘッダーでは {declared:.2f} "
                               "秒、ファイルには {present:.2f} 秒）。"),
                     {{"name", _name},
                      {"declared", seconds(*_declared_frames)},
                      {"present", seconds(_frames_read)}});
}

} // namespace telmir
