#pragma once

#include "telmir/core/decode/morse.hpp"
#include "telmir/core/decode/precise/precise_decoder.hpp"
#include "telmir/core/dsp/noise_reduction.hpp"
#include "telmir/core/dsp/processor.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telmir {

class WavReader;

// Which decoder reads the signal: the adaptive one of the chain's envelope, or the precise one
// with its own narrow-band detector on the raw samples.
enum class DecoderKind { Standard, Precise };

// Receive settings for decoding a recording, in the units of the window's controls.
struct DecodeSettings {
    double carrier_hz = CARRIER; // rounded to whole hertz and clamped like any receive frequency
    double bandwidth_hz = 220.0; // TOTAL passband width
    double tone_hz = 700.0;
    double gain = 1.0; // input gain factor (the gain control's percent / 100)
    int wpm = 12;
    bool auto_speed = true;
    DecoderKind decoder = DecoderKind::Precise;
    // Produce the monitor audio as well, through the noise reducer at `nr_level` (0 = off).
    // Decoding never uses it, so it costs nothing unless asked for.
    bool monitor = false;
    int nr_level = 0;
};

// What one chunk produced. The views stay valid until the session processes the next chunk.
struct DecodedChunk {
    std::string_view text;            // characters completed by this chunk, usually empty
    std::span<const double> envelope; // one value per input sample
    std::span<const float> monitor;   // one value per input sample; empty unless asked for
};

// A fresh receive chain for one recording: processor, decoder and (for the monitor audio only)
// noise reducer, fed chunk by chunk. Nothing is shared with the live receiver.
class DecodeSession {
public:
    // Chunk length used for files: the same block length as the live input.
    static constexpr std::size_t CHUNK = 2048;

    explicit DecodeSession(const DecodeSettings &settings);

    // Runs one chunk of any length; the decoder is told its duration at RATE.
    DecodedChunk process(std::span<const float> chunk);
    // Ends the recording: the text the decoder still holds back. The standard decoder holds
    // nothing it could finish (a character still pending stays unemitted).
    std::string finish();

private:
    std::string _decode(std::span<const float> chunk, std::span<const double> envelope);

    SAQProcessor _processor;
    MorseDecoder _decoder;
    std::unique_ptr<PreciseDecoder> _precise; // set when it, not _decoder, reads the chunks
    MonitorNoiseReducer _reducer;
    double _gain;
    bool _monitor;
    std::vector<double> _envelope; // grown to the longest chunk, then reused
    std::vector<float> _raw_monitor;
    std::vector<float> _reduced_monitor;
    std::string _text;
};

using ChunkObserver = std::function<void(const DecodedChunk &)>;

// Runs the reader's remaining frames through the session in chunks of DecodeSession::CHUNK
// (the last one holds the rest) and returns the whole text; `observer`, when given, sees every
// chunk as it is decoded, and last a chunk with only the text the session still held back.
std::string decode_stream(WavReader &reader, DecodeSession &session,
                          const ChunkObserver &observer = {});

// Decodes one WAV file with a fresh session. Throws the reader's errors.
std::string decode_wav(const std::filesystem::path &path, const DecodeSettings &settings);

} // namespace telmir
