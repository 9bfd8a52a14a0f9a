// What a WAV file's header declares, read by walking its chunks. libsndfile reads the samples,
// but it tells neither the length a data chunk cut short was declared with, nor why it refused
// a header ("SF_INFO struct incomplete" for a rate of 0 as for two data chunks); this walk
// tells both.
#pragma once

#include "telmir/core/platform/files.hpp"

#include <cstdint>
#include <optional>

namespace telmir {

enum class WavContainer {
    Riff,  // RIFF/WAVE, little-endian 32-bit sizes
    Rf64,  // RF64 or BW64: 64-bit sizes in the ds64 chunk
    Other, // anything else, RIFX included: nothing below is known
};

struct WavFormatChunk {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate_hz = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
};

struct WavHeader {
    WavContainer container = WavContainer::Other;
    bool has_ds64 = false;
    std::optional<WavFormatChunk> format; // the first fmt chunk
    int data_chunks = 0;                  // counted to the end of the file
    // Bytes of samples the first data chunk declares; no value when the header leaves the
    // length open (0xFFFFFFFF in a plain RIFF file, as streaming writers leave it).
    std::optional<std::uint64_t> data_bytes;
    std::uint64_t data_offset = 0; // where the first data chunk's samples begin
};

// Walks the chunks of the file through `file` (its position is left as it was). Never throws
// for what the file holds; a read error is a SystemFileError.
WavHeader read_wav_header(const SystemFile &file);

} // namespace telmir
