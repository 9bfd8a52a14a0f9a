// Names of what a sound file holds, for texts that tell the user what was found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace telmir {

// A short name of libsndfile's major format and codec: "WAV", "FLAC", "Ogg Vorbis", "MP3".
std::string container_name(int sndfile_format);
// libsndfile's name of a format's sample encoding: "Signed 24 bit PCM", "32 bit float".
std::string encoding_name(int sndfile_format);

// A WAVE format tag that libsndfile does not decode, named: "WAV with codec 0x2000 (AC-3)";
// no value for one it decodes (PCM, float, A-law, u-law, the ADPCMs, GSM 6.10).
std::optional<std::string> undecoded_wave_codec(std::uint16_t tag);

// What a file seems to be from its first bytes, for a file libsndfile could not open.
struct FileKind {
    std::string name;      // "MP4/M4A (AAC or ALAC)", "WAV with codec 0x2000 (AC-3)", "FLAC"; empty
                           // when nothing known is recognised
    bool readable = false; // a kind libsndfile decodes, so its failure means damage
};
FileKind identify_file(const std::filesystem::path &path);

// Whether an MPEG audio file declares its length in a Xing, Info or VBRI header (which
// libsndfile then reports); without one its length is only estimated from its size.
bool mpeg_declares_length(const std::filesystem::path &path);

} // namespace telmir
