#include "telmir/core/io/wav_reader.hpp"

#include <sndfile.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace telmir {

namespace {

static_assert(sizeof(short) == sizeof(std::int16_t));

// Frames per libsndfile call: bounds the interleaved buffer whatever span the caller passes.
constexpr std::size_t SLICE_FRAMES = 2048;
constexpr int ACCEPTED_RATE_HZ = 48000;

// Opens the file itself, so that libsndfile never sees the name: the system's own reason when
// it cannot be opened, and a folder refused before libsndfile tries to parse it.
SystemFile open_source(const std::filesystem::path &path) {
    SystemFile file;
    try {
        file = open_for_reading(path);
    } catch (const SystemFileError &error) {
        throw std::runtime_error(error.reason());
    }
    if (file.is_folder()) {
        throw std::runtime_error("is a folder, not a WAV file");
    }
    return file;
}

// libsndfile's name of a major format or a subtype ("AIFF (Apple/SGI)", "Signed 24 bit PCM").
std::string format_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
        return fmt::format("format 0x{:x}", format);
    }
    return info.name;
}

bool is_wav_container(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return true;
    default:
        return false;
    }
}

std::string open_failure() {
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) {
        return "not a WAV file";
    }
    return fmt::format("cannot read the file: {}", sf_strerror(nullptr));
}

} // namespace

void WavReader::Closer::operator()(sf_private_tag *file) const noexcept {
    sf_close(file);
}

WavReader::WavReader(const std::filesystem::path &path) : _source(open_source(path)) {
    SF_INFO info{};
    _file.reset(sf_open_fd(_source.fd(), SFM_READ, &info, SF_FALSE));
    if (!_file) {
        throw std::runtime_error(open_failure());
    }
    if (!is_wav_container(info.format)) {
        throw std::runtime_error(
            fmt::format("not a WAV file ({})", format_name(info.format & SF_FORMAT_TYPEMASK)));
    }
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (info.samplerate != ACCEPTED_RATE_HZ || subtype != SF_FORMAT_PCM_16) {
        throw UnsupportedWavFormat(
            fmt::format("{} Hz, {}: only 48 kHz / 16-bit PCM WAV files are supported",
                        info.samplerate, format_name(subtype)));
    }
    _channels = info.channels;
    _frames = info.frames;
    _interleaved.resize(SLICE_FRAMES * static_cast<std::size_t>(_channels));
}

std::size_t WavReader::read(std::span<float> first_channel) {
    const auto channels = static_cast<std::size_t>(_channels);
    std::size_t done = 0;
    while (done < first_channel.size()) {
        const std::size_t want = std::min(first_channel.size() - done, SLICE_FRAMES);
        // Shorts, not floats: libsndfile's float scaling would divide by 32767.
        const sf_count_t got =
            sf_readf_short(_file.get(), _interleaved.data(), static_cast<sf_count_t>(want));
        const auto frames = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
        for (std::size_t i = 0; i < frames; ++i) {
            first_channel[done + i] = static_cast<float>(_interleaved[i * channels]) / 32768.0F;
        }
        done += frames;
        if (frames < want) {
            if (sf_error(_file.get()) != SF_ERR_NO_ERROR) {
                throw std::runtime_error(
                    fmt::format("cannot read the file: {}", sf_strerror(_file.get())));
            }
            break;
        }
    }
    return done;
}

} // namespace telmir
