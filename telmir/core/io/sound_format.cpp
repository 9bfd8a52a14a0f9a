#include "telmir/core/io/sound_format.hpp"

#include <sndfile.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace telmir {

namespace {

// Enough of a file to reach the format chunk of a WAV file behind a few metadata chunks.
constexpr std::size_t SNIFF_BYTES = 8192;

std::string sndfile_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
        return fmt::format("format 0x{:x}", format);
    }
    return info.name;
}

struct TagName {
    std::uint16_t tag;
    std::string_view name;
};

// WAVE format tags a listener may meet in a file that libsndfile does not decode.
constexpr std::array WAVE_CODECS{
    TagName{0x0050, "MPEG"},         TagName{0x0055, "MPEG Layer III"},
    TagName{0x00FF, "AAC"},          TagName{0x0160, "WMA"},
    TagName{0x0161, "WMA"},          TagName{0x0162, "WMA Pro"},
    TagName{0x0163, "WMA Lossless"}, TagName{0x1600, "AAC"},
    TagName{0x1610, "AAC"},          TagName{0x2000, "AC-3"},
    TagName{0x2001, "DTS"},          TagName{0x0022, "TrueSpeech"},
    TagName{0x0042, "G.723.1"},      TagName{0x0064, "G.726 ADPCM"},
    TagName{0x0065, "G.722 ADPCM"},  TagName{0x0270, "ATRAC3"},
};

// The WAVE codecs libsndfile decodes: PCM, MS ADPCM, float, A-law, u-law, IMA ADPCM, GSM 6.10,
// G.721 ADPCM.
constexpr std::array<std::uint16_t, 8> DECODED_WAVE_CODECS{0x0001, 0x0002, 0x0003, 0x0006,
                                                           0x0007, 0x0011, 0x0031, 0x0040};

std::uint32_t le32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The codec of a RIFF or RF64 WAVE file from its 'fmt ' chunk; an extensible header names it in
// the first two bytes of its sub-format. A file without one is a damaged WAV file.
FileKind wave_codec(std::string_view bytes) {
    std::size_t at = 12;
    while (at + 10 <= bytes.size()) {
        const std::uint32_t size = le32(bytes, at + 4);
        if (bytes.substr(at, 4) != "fmt ") {
            at += 8 + std::size_t{size} + (size & 1U);
            continue;
        }
        std::uint16_t tag = le16(bytes, at + 8);
        if (tag == 0xFFFE && at + 8 + 26 <= bytes.size()) {
            tag = le16(bytes, at + 8 + 24);
        }
        if (std::optional<std::string> undecoded = undecoded_wave_codec(tag)) {
            return {*undecoded, false};
        }
        return {"WAV", true};
    }
    return {"WAV", true};
}

struct Magic {
    std::size_t offset;
    std::string_view bytes;
    FileKind kind;
};

constexpr std::string_view ASF_GUID("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8);
constexpr std::string_view MATROSKA("\x1A\x45\xDF\xA3", 4);

// Kinds known by their first bytes; the Ogg codecs come before the Ogg container.
const std::array MAGICS{
    Magic{4, "ftyp", {"MP4/M4A (AAC or ALAC)", false}},
    Magic{0, ASF_GUID, {"WMA (ASF)", false}},
    Magic{0, MATROSKA, {"Matroska/WebM", false}},
    Magic{0, "wvpk", {"WavPack", false}},
    Magic{0, "MAC ", {"Monkey's Audio", false}},
    Magic{0, "#!AMR", {"AMR", false}},
    Magic{0, "TTA1", {"True Audio", false}},
    Magic{28, "Speex   ", {"Ogg Speex", false}},
    Magic{28,
          "\x7F"
          "FLAC",
          {"Ogg FLAC", false}},
    Magic{28, "\x01vorbis", {"Ogg Vorbis", true}},
    Magic{28, "OpusHead", {"Ogg Opus", true}},
    Magic{0, "OggS", {"Ogg", false}},
    Magic{0, "fLaC", {"FLAC", true}},
    Magic{0, "ID3", {"MP3", true}},
};

std::string read_start(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(SNIFF_BYTES);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    return {buffer.data(), static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0))};
}

} // namespace

std::string container_name(int sndfile_format) {
    const int major = sndfile_format & SF_FORMAT_TYPEMASK;
    const int subtype = sndfile_format & SF_FORMAT_SUBMASK;
    switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        return "WAV";
    case SF_FORMAT_RF64:
        return "RF64";
    case SF_FORMAT_W64:
        return "W64";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_OGG:
        return subtype == SF_FORMAT_OPUS ? "Ogg Opus" : "Ogg Vorbis";
    case SF_FORMAT_MPEG:
        return subtype == SF_FORMAT_MPEG_LAYER_I    ? "MP1"
               : subtype == SF_FORMAT_MPEG_LAYER_II ? "MP2"
                                                    : "MP3";
    default:
        return sndfile_name(major);
    }
}

std::optional<std::string> undecoded_wave_codec(std::uint16_t tag) {
    if (tag == 0xFFFE || std::find(DECODED_WAVE_CODECS.begin(), DECODED_WAVE_CODECS.end(), tag) !=
                             DECODED_WAVE_CODECS.end()) {
        return std::nullopt;
    }
    const auto *known = std::find_if(WAVE_CODECS.begin(), WAVE_CODECS.end(),
                                     [tag](const TagName &c) { return c.tag == tag; });
    if (known != WAVE_CODECS.end()) {
        return fmt::format("WAV with codec 0x{:04X} ({})", tag, known->name);
    }
    return fmt::format("WAV with codec 0x{:04X}", tag);
}

std::string encoding_name(int sndfile_format) {
    return sndfile_name(sndfile_format & SF_FORMAT_SUBMASK);
}

FileKind identify_file(const std::filesystem::path &path) {
    const std::string bytes = read_start(path);
    const std::string_view view(bytes);
    if (view.size() >= 12 && (view.starts_with("RIFF") || view.starts_with("RF64")) &&
        view.substr(8, 4) == "WAVE") {
        return wave_codec(view);
    }
    if (view.size() >= 12 && view.starts_with("FORM") && view.substr(8, 4) == "AIFC") {
        return {"AIFF-C", false};
    }
    for (const Magic &magic : MAGICS) {
        if (view.size() >= magic.offset + magic.bytes.size() &&
            view.substr(magic.offset, magic.bytes.size()) == magic.bytes) {
            return magic.kind;
        }
    }
    if (view.size() >= 2 && static_cast<unsigned char>(view[0]) == 0xFF &&
        (static_cast<unsigned char>(view[1]) & 0xE0) == 0xE0) {
        // Eleven set sync bits: MPEG audio, unless the layer bits are 0, which is AAC's ADTS.
        if ((static_cast<unsigned char>(view[1]) & 0x06) == 0) {
            return {"AAC (ADTS)", false};
        }
        return {"MP3", true};
    }
    return {};
}

bool mpeg_declares_length(const std::filesystem::path &path) {
    const std::string bytes = read_start(path);
    std::string_view view(bytes);
    // An ID3v2 tag first: ten bytes of header, then its size in seven-bit bytes.
    if (view.size() >= 10 && view.starts_with("ID3")) {
        std::size_t size = 0;
        for (std::size_t i = 6; i < 10; ++i) {
            size = (size << 7) | (static_cast<unsigned char>(view[i]) & 0x7FU);
        }
        view.remove_prefix(std::min(view.size(), 10 + size));
    }
    // The length header sits in the first frame, after its side information.
    const std::string_view frame = view.substr(0, 200);
    return frame.find("Xing") != std::string_view::npos ||
           frame.find("Info") != std::string_view::npos ||
           frame.find("VBRI") != std::string_view::npos;
}

} // namespace telmir
