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

// Names of the decoders, as the setting `decoder` and telmir-decode's options spell them.
inline constexpr std::string_view DECODER_STANDARD = "standard";
inline constexpr std::string_view DECODER_PRECISE = "precise";

// The decoder `name` names; anything else is the precise decoder, the default.
DecoderKind decoder_kind(std::string_view name) noexcept;
std::string_view decoder_name(DecoderKind kind) noexcept;

// Receive settings of a pipeline, in the units of the window's controls.
struct DecodeSettings {
    double carrier_hz = CARRIER; // rounded to whole hertz and clamped like any receive frequency
    double bandwidth_hz = 220.0; // TOTAL passband width
    double tone_hz = 700.0;
    double gain = 1.0; // input gain factor (the gain control's percent / 100) of process(block)
    int wpm = 12;
    bool auto_speed = true;
    DecoderKind decoder = DecoderKind::Precise;
    // Produce the monitor audio as well, through the noise reducer at `nr_level` (0 = off).
    // Decoding never uses it, so it costs nothing unless asked for.
    bool monitor = false;
    int nr_level = 0;
    // Produce the chain's envelope. The standard decoder reads it, so the chain always runs for
    // that one; the precise decoder has a detector of its own, so without the envelope or the
    // monitor the chain is skipped, which halves the cost of decoding a recording.
    bool envelope = true;
};

// What one block produced. The views stay valid until the pipeline processes the next block.
struct DecodedChunk {
    std::string_view text;            // characters completed by this block, usually empty
    std::span<const double> envelope; // one value per input sample; empty unless asked for
    std::span<const float> monitor;   // one value per input sample; empty unless asked for
};

// The receive chain from raw input samples to text: the processor (band-pass, mix-down,
// envelope), one decoder of either kind and the noise reducer of the monitor audio. The live
// receiver and every decoded recording run through one of these, so they decode alike. Once its
// buffers have grown to the longest block it allocates nothing per block. Not thread-safe; one
// owner drives it.
class ReceivePipeline {
public:
    // Block length used for files: the same as the live input's.
    static constexpr std::size_t CHUNK = 2048;

    explicit ReceivePipeline(const DecodeSettings &settings);

    // Runs one block of any length, its samples multiplied by `gain` (the settings' gain when
    // not given); the decoder is told the block's duration at RATE.
    DecodedChunk process(std::span<const float> block, double gain);
    DecodedChunk process(std::span<const float> block) { return process(block, _gain); }
    // Ends the recording: the text the decoder still holds back. The standard decoder holds
    // nothing it could finish (a character still pending stays unemitted).
    std::string finish();

    // Retunes (rounded and clamped, see SAQProcessor::set_carrier). When the frequency actually
    // changes, the decoder and the noise reducer start again, since all they hold is signal of
    // the old frequency; returns whether it changed.
    bool set_carrier(double hz);
    // `width` is the TOTAL passband width. A new width rebuilds the filters and starts the
    // decoder and the noise reducer again; returns whether it changed.
    bool set_bandwidth(double width);
    // Monitor pitch; applies from the next block without touching anything else.
    void set_tone(double hz);
    // Speed controls of the decoder; repeating the same values changes nothing.
    void set_speed(int wpm, bool auto_speed);
    // Noise reducer level 0..3; a new level restarts the reducer (MonitorNoiseReducer).
    void set_noise_level(double level);
    // Empties the noise reducer's history (the monitor output stopped).
    void reset_monitor();
    // Puts a fresh decoder of `kind` in place, even of the same kind: it starts from the default
    // speed and then takes the speed controls last set.
    void set_decoder(DecoderKind kind);

    DecoderKind decoder() const noexcept {
        return _precise ? DecoderKind::Precise : DecoderKind::Standard;
    }
    const SAQProcessor &processor() const noexcept { return _processor; }
    const MonitorNoiseReducer &noise_reducer() const noexcept { return _reducer; }
    // The running decoder of each kind; null when the other kind runs.
    const MorseDecoder *morse_decoder() const noexcept { return _precise ? nullptr : &_morse; }
    const PreciseDecoder *precise_decoder() const noexcept { return _precise.get(); }

private:
    void _decode(std::span<const float> block, double gain, std::span<const double> envelope);
    void _reset_decoder();

    SAQProcessor _processor;
    MorseDecoder _morse;                      // runs unless _precise is set
    std::unique_ptr<PreciseDecoder> _precise; // set when it, not _morse, reads the blocks
    MonitorNoiseReducer _reducer;
    double _gain;
    int _wpm;
    bool _auto_speed;
    bool _monitor;
    bool _want_envelope;
    std::vector<double> _envelope; // grown to the longest block, then reused
    std::vector<float> _raw_monitor;
    std::vector<float> _reduced_monitor;
    std::string _text;
};

using ChunkObserver = std::function<void(const DecodedChunk &)>;

// Runs the reader's remaining frames through the pipeline in blocks of ReceivePipeline::CHUNK
// (the last one holds the rest) at the settings' gain and returns the whole text; `observer`,
// when given, sees every block as it is decoded, and last a chunk with only the text the
// pipeline still held back.
std::string decode_stream(WavReader &reader, ReceivePipeline &pipeline,
                          const ChunkObserver &observer = {});

// Decodes one WAV file with a fresh pipeline. Throws the reader's errors.
std::string decode_wav(const std::filesystem::path &path, const DecodeSettings &settings);

} // namespace telmir
