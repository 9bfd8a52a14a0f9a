/*
 * Streams samples into a one-channel float WAV file through libsndfile, on a descriptor owned by
 * the system file object. Both constructors end in the same libsndfile open, and doubles are
 * narrowed into a buffer and passed to the float overload of write. close ends the libsndfile
 * handle before the descriptor, and a write after it throws.
 */
#include "telmir/core/io/wav_writer.hpp"

#include <sndfile.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace telmir {

namespace {

// libsndfile words a failure of the system as "System error : <reason>."; the reason alone
// is what the user needs.
std::string failure_reason(SNDFILE *file) {
    // A null handle asks for the error of the last failed open. "System error : No space left on
    // device." comes out as "No space left on device".
    std::string text = sf_strerror(file);
    constexpr std::string_view SYSTEM_PREFIX = "System error : ";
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

void FloatWavWriter::Closer::operator()(sf_private_tag *file) const noexcept {
    sf_close(file);
}

FloatWavWriter::FloatWavWriter(SystemFile file, int rate_hz) : _target(std::move(file)) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // SF_FALSE leaves the descriptor to _target, so it is still open for the sync after sf_close.
    _file.reset(sf_open_fd(_target.fd(), SFM_WRITE, &info, SF_FALSE));
    if (!_file) {
        throw std::runtime_error(
            fmt::format("cannot create the file: {}", failure_reason(nullptr)));
    }
}

FloatWavWriter::FloatWavWriter(const std::filesystem::path &path, int rate_hz)
    : FloatWavWriter(create_target(path), rate_hz) {}

void FloatWavWriter::write(std::span<const float> samples) {
    if (!_file) {
        throw std::logic_error("FloatWavWriter used after close");
    }
    // With one channel a frame is one sample, so the span's size is also the frame count.
    const auto wanted = static_cast<sf_count_t>(samples.size());
    if (sf_writef_float(_file.get(), samples.data(), wanted) != wanted) {
        throw std::runtime_error(
            fmt::format("cannot write the file: {}", failure_reason(_file.get())));
    }
}

void FloatWavWriter::write(std::span<const double> samples) {
    _narrowed.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        _narrowed[i] = static_cast<float>(samples[i]);
    }
    write(std::span<const float>(_narrowed));
}

void FloatWavWriter::close() {
    // The handle is released before sf_close reports, so a second close does nothing, even after a
    // failed first one.
    if (!_file) {
        return;
    }
    // sf_close rewrites the header with the final sizes; its failure means a broken file.
    const int code = sf_close(_file.release());
    if (code != 0) {
        throw std::runtime_error(fmt::format("cannot finish the file: {}", sf_error_number(code)));
    }
    // The sync must follow sf_close, which still writes to the descriptor.
    try {
        _target.sync_and_close();
    } catch (const SystemFileError &error) {
        throw std::runtime_error(fmt::format("cannot write the file: {}", error.reason()));
    }
}

} // namespace telmir
