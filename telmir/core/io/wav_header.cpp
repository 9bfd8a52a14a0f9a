/*
 * Collects what a WAV header declares by hopping from chunk to chunk with positioned reads,
 * without loading any samples. After the 12-byte RIFF or RF64 start, each 8-byte chunk head gives
 * an id and a size, and the size leads to the next head. The walk stops at the first head that
 * cannot be read in full, and returns what was found so far, so missing parts show as empty fields
 * rather than errors.
 */
#include "telmir/core/io/wav_header.hpp"

#include <array>
#include <string_view>

namespace telmir {

namespace {

// Enough for any header met in practice; a walk over a damaged size field ends here.
constexpr int MAX_CHUNKS = 4096;
constexpr std::uint32_t OPEN_LENGTH = 0xFFFFFFFFu;

// Works from the last byte down: 0x10 0x27 gives 0x2710, or 10000. The cast to unsigned char keeps
// bytes above 0x7F from being sign-extended over the higher ones.
std::uint64_t little_endian(const char *bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Reads `N` bytes at `offset`; false when the file ends first.
template <std::size_t N>
bool read_exactly(const SystemFile &file, std::uint64_t offset, std::array<char, N> &bytes) {
    return file.read_at(offset, bytes.data(), N) == N;
}

// Bytes 8 to 11, the byte rate, are passed over.
WavFormatChunk format_chunk(const std::array<char, 16> &body) {
    WavFormatChunk format;
    format.tag = static_cast<std::uint16_t>(little_endian(&body[0], 2));
    format.channels = static_cast<std::uint16_t>(little_endian(&body[2], 2));
    format.rate_hz = static_cast<std::uint32_t>(little_endian(&body[4], 4));
    format.block_align = static_cast<std::uint16_t>(little_endian(&body[12], 2));
    format.bits = static_cast<std::uint16_t>(little_endian(&body[14], 2));
    return format;
}

} // namespace

WavHeader read_wav_header(const SystemFile &file) {
    WavHeader header;
    std::array<char, 12> riff{};
    if (!read_exactly(file, 0, riff) || std::string_view(&riff[8], 4) != "WAVE")
        return header;
    const std::string_view magic(riff.data(), 4);
    if (magic == "RIFF")
        header.container = WavContainer::Riff;
    else if (magic == "RF64" || magic == "BW64")
        header.container = WavContainer::Rf64;
    else
        return header;

    std::optional<std::uint64_t> ds64_data_bytes;
    std::uint64_t offset = riff.size();
    for (int chunk = 0; chunk < MAX_CHUNKS; ++chunk) {
        std::array<char, 8> head{};
        if (!read_exactly(file, offset, head))
            break;
        const std::string_view id(head.data(), 4);
        const std::uint64_t size = little_endian(&head[4], 4);
        const std::uint64_t body = offset + head.size();
        // Only a ds64 that comes first counts. It is marked as present even when its body is cut
        // off, in which case its length stays unknown.
        if (id == "ds64" && chunk == 0) {
            std::array<char, 16> sizes{};
            header.has_ds64 = true;
            if (read_exactly(file, body, sizes))
                ds64_data_bytes = little_endian(&sizes[8], 8);
        } else if (id == "fmt " && !header.format) {
            // A chunk under 16 bytes leaves the format empty, so a later complete one can still
            // fill it.
            std::array<char, 16> fields{};
            if (size >= fields.size() && read_exactly(file, body, fields))
                header.format = format_chunk(fields);
        } else if (id == "data" && ++header.data_chunks == 1) {
            header.data_offset = body;
            if (header.container == WavContainer::Rf64 && size == OPEN_LENGTH)
                header.data_bytes = ds64_data_bytes;
            else if (size != OPEN_LENGTH)
                header.data_bytes = size;
        }
        // An RF64 data chunk's own size field is a placeholder: its length is the ds64's.
        const std::uint64_t length = id == "data" && header.container == WavContainer::Rf64 &&
                                             size == OPEN_LENGTH && ds64_data_bytes
                                         ? *ds64_data_bytes
                                         : size;
        // Chunks start on even offsets, so an odd body has a pad byte: a body at 44 of length 5
        // puts the next head at 50.
        offset = body + length + (length & 1);
    }
    return header;
}

} // namespace telmir
