/*
 * Writes mono 32-bit float WAV files through libsndfile. Both write() forms collect samples in one
 * shared buffer, which goes to libsndfile whenever it is full. close() writes the remainder, has
 * libsndfile finish the header, then syncs and closes the file, so a caller learns that the file
 * is complete only when close() returns. Failures of the file reach the caller as
 * std::runtime_error with a short reason.
 */
#include "telmir/core/io/wav_writer.hpp"

#include <sndfile.h>

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace telmir {

namespace {

// libsndfile words a failure of the system as "System error : <reason>."; the reason alone
// is what the user needs.
std::string failure_reason(SNDFILE *file) {
    std::string text = sf_strerror(file);
    constexpr std::string_view SYSTEM_PREFIX = "System error : ";
    // "System error : No space left on device." becomes "No space left on device"; a text without
    // the prefix keeps its full stop.
    if (text.rfind(SYSTEM_PREFIX, 0) == 0) {
        text.erase(0, SYSTEM_PREFIX.size());
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

SystemFile create_target(const std::filesystem::path &path) {
    try {
        return open_for_writing(path);
    } catch (const SystemFileError &error) {
        throw std::runtime_error(fmt::format("cannot create the file: {}", error.reason()));
    }
}

} // namespace

// The result of sf_close is dropped here; close() calls it directly in order to check it.
void FloatWavWriter::Closer::operator()(sf_private_tag *file) const noexcept {
    sf_close(file);
}

FloatWavWriter::FloatWavWriter(SystemFile file, int rate_hz) : _target(std::move(file)) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // SF_FALSE keeps the descriptor with _target, which still needs it after sf_close to sync the
    // file.
    _file.reset(sf_open_fd(_target.fd(), SFM_WRITE, &info, SF_FALSE));
    if (!_file) {
        throw std::runtime_error(
            fmt::format("cannot create the file: {}", failure_reason(nullptr)));
    }
    _gathered.reserve(GATHERED);
}

FloatWavWriter::FloatWavWriter(const std::filesystem::path &path, int rate_hz)
    : FloatWavWriter(create_target(path), rate_hz) {}

void FloatWavWriter::_check_open() const {
    if (!_file) {
        throw std::logic_error("FloatWavWriter used after close");
    }
}

void FloatWavWriter::_write_gathered() {
    const auto wanted = static_cast<sf_count_t>(_gathered.size());
    const sf_count_t written = sf_writef_float(_file.get(), _gathered.data(), wanted);
    // Cleared before the result is checked, so a block that failed is not written a second time by
    // a later close().
    _gathered.clear();
    if (written != wanted) {
        throw std::runtime_error(
            fmt::format("cannot write the file: {}", failure_reason(_file.get())));
    }
}

void FloatWavWriter::write(std::span<const float> samples) {
    _check_open();
    while (!samples.empty()) {
        // At least one sample fits on each turn, because a buffer that reaches GATHERED is written
        // out and emptied at once; the loop therefore always advances.
        const std::size_t n = std::min(samples.size(), GATHERED - _gathered.size());
        _gathered.insert(_gathered.end(), samples.begin(),
                         samples.begin() + static_cast<std::ptrdiff_t>(n));
        samples = samples.subspan(n);
        if (_gathered.size() == GATHERED) {
            _write_gathered();
        }
    }
}

void FloatWavWriter::write(std::span<const double> samples) {
    _check_open();
    while (!samples.empty()) {
        const std::size_t n = std::min(samples.size(), GATHERED - _gathered.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Narrowed into the same buffer as the float form, so calls of both kinds can be mixed
            // and keep their order.
            _gathered.push_back(static_cast<float>(samples[i]));
        }
        samples = samples.subspan(n);
        if (_gathered.size() == GATHERED) {
            _write_gathered();
        }
    }
}

void FloatWavWriter::close() {
    // A second close() does nothing, whereas write() after close() throws.
    if (!_file) {
        return;
    }
    if (!_gathered.empty()) {
        _write_gathered();
    }
    // sf_close rewrites the header with the final sizes; its failure means a broken file.
    const int code = sf_close(_file.release());
    if (code != 0) {
        throw std::runtime_error(fmt::format("cannot finish the file: {}", sf_error_number(code)));
    }
    try {
        // Must follow sf_close, which still writes through this descriptor.
        _target.sync_and_close();
    } catch (const SystemFileError &error) {
        throw std::runtime_error(fmt::format("cannot write the file: {}", error.reason()));
    }
}

} // namespace telmir
