#include "telmir/core/io/wav_writer.hpp"

#ifdef _WIN32
#include <windows.h>
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif
#include <sndfile.h>

#include <fmt/format.h>

#include <stdexcept>

namespace telmir {

namespace {

SNDFILE *open_for_writing(const std::filesystem::path &path, SF_INFO &info) {
#ifdef _WIN32
    return sf_wchar_open(path.c_str(), SFM_WRITE, &info);
#else
    return sf_open(path.c_str(), SFM_WRITE, &info);
#endif
}

} // namespace

void FloatWavWriter::Closer::operator()(sf_private_tag *file) const noexcept {
    sf_close(file);
}

FloatWavWriter::FloatWavWriter(const std::filesystem::path &path, int rate_hz) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    _file.reset(open_for_writing(path, info));
    if (!_file) {
        throw std::runtime_error(fmt::format("cannot create the file: {}", sf_strerror(nullptr)));
    }
}

void FloatWavWriter::write(std::span<const float> samples) {
    if (!_file) {
        throw std::logic_error("FloatWavWriter used after close");
    }
    const auto wanted = static_cast<sf_count_t>(samples.size());
    if (sf_writef_float(_file.get(), samples.data(), wanted) != wanted) {
        throw std::runtime_error(
            fmt::format("cannot write the file: {}", sf_strerror(_file.get())));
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
    if (!_file) {
        return;
    }
    // sf_close rewrites the header with the final sizes; its failure means a broken file.
    const int code = sf_close(_file.release());
    if (code != 0) {
        throw std::runtime_error(fmt::format("cannot finish the file: {}", sf_error_number(code)));
    }
}

} // namespace telmir
