#include "telmir/core/io/recorder.hpp"

#include "telmir/core/platform/files.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/core.h>
#include <sndfile.h>

namespace telmir {

namespace fs = std::filesystem;

namespace {

SNDFILE *as_sndfile(void *wav) {
    return static_cast<SNDFILE *>(wav);
}

std::int16_t to_pcm16(float x) {
    if (std::isnan(x)) {
        return 0;
    }
    // Clipped just below +1.0 so that full scale positive stays inside the 16-bit range.
    const float clipped = std::clamp(x, -1.0F, 0.999969F);
    return static_cast<std::int16_t>(clipped * 32768.0F); // truncates toward zero
}

} // namespace

Recorder::Recorder(const fs::path &root, int rate, const std::optional<DateTime> &now,
                   std::uint64_t max_data_bytes)
    : _root(folders(root)), _rate(rate), _now(now),
      _max_data_bytes(std::min(max_data_bytes, MAX_DATA_BYTES) / 2 * 2) {
    if (rate <= 0) {
        throw std::invalid_argument(fmt::format("Sample rate must be positive, got {}", rate));
    }
    if (_max_data_bytes == 0) {
        throw std::invalid_argument("A recording file must hold at least one sample");
    }
    _open_next();
}

Recorder::~Recorder() {
    try {
        close();
    } catch (...) {
        // A destructor cannot report; close() explicitly to see the error.
    }
}

void Recorder::_open_next() {
    // The folders are made again so that a recdata folder deleted meanwhile comes back.
    const fs::path recdata = folders(_root) / "recdata";
    fs::path candidate = recdata / (timestamp(_now) + ".wav");
    std::optional<SystemFile> file;
    for (int i = 1;; ++i) {
        // Created only where no file of that name exists, so nothing is ever overwritten.
        file = create_new_file(candidate);
        if (file) {
            break;
        }
        candidate = recdata / fmt::format("{}-{}.wav", timestamp(_now), i);
    }
    SF_INFO info{};
    info.samplerate = _rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // libsndfile owns the descriptor from here on, and closes it also when it fails.
    SNDFILE *wav = sf_open_fd(file->release(), SFM_WRITE, &info, SF_TRUE);
    if (wav == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        remove_quietly(candidate);
        throw std::runtime_error(fmt::format("Cannot create {}: {}", candidate.string(), reason));
    }
    _wav = wav;
    _path = candidate;
    _data_bytes = 0;
}

void Recorder::write(std::span<const float> data) {
    if (_wav == nullptr) {
        return;
    }
    _samples.resize(data.size());
    std::transform(data.begin(), data.end(), _samples.begin(), to_pcm16);
    std::span<const std::int16_t> rest(_samples);
    while (!rest.empty()) {
        if (_data_bytes >= _max_data_bytes) {
            // The size fields are 32 bits: go on in a new file rather than overflow them.
            close();
            _open_next();
        }
        const auto room = static_cast<std::size_t>((_max_data_bytes - _data_bytes) / 2);
        const std::size_t n = std::min(room, rest.size());
        _write_samples(rest.first(n));
        rest = rest.subspan(n);
    }
}

void Recorder::_write_samples(std::span<const std::int16_t> samples) {
    SNDFILE *wav = as_sndfile(_wav);
    const auto n = static_cast<sf_count_t>(samples.size());
    if (sf_write_short(wav, samples.data(), n) != n) {
        throw std::runtime_error(
            fmt::format("Cannot write {}: {}", _path.string(), sf_strerror(wav)));
    }
    _data_bytes += samples.size() * 2;
    // Keeps the RIFF and data sizes current, so the file is complete between blocks.
    sf_command(wav, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

void Recorder::close() {
    if (_wav == nullptr) {
        return;
    }
    SNDFILE *wav = as_sndfile(_wav);
    _wav = nullptr;
    if (sf_close(wav) != 0) {
        throw std::runtime_error(fmt::format("Cannot close {}", _path.string()));
    }
}

} // namespace telmir
