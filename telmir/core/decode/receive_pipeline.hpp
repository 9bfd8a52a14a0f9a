#pragma once

#include "telmir/core/decode/morse.hpp"
#include "telmir/core/decode/precise/precise_decoder.hpp"
#include "telmir/core/dsp/impulse_blanker.hpp"
#include "telmir/core/dsp/input_level.hpp"
#include "telmir/core/dsp/monitor_agc.hpp"
#include "telmir/core/dsp/noise_reduction.hpp"
#include "telmir/core/dsp/processor.hpp"
#include "telmir/core/rt/history.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telmir {

class RecordingReader;

// Which decoder reads the signal: the adaptive one of the chain's envelope, or the precise one
// with its own narrow-band detector on the raw samples.
enum class DecoderKind { Standard, Precise };

// Names of the decoders, as the setting `decoder` and telmir-decode's options spell them.
inline constexpr std::string_view DECODER_STANDARD = "standard";
inline constexpr std::string_view DECODER_PRECISE = "precise";

// The decoder `name` names; anything else is the precise decoder, the default.
DecoderKind decoder_kind(std::string_view name) noexcept;
std::string_view decoder_name(DecoderKind kind) noexcept;

// Capacities of the window's histories: the newest raw samples behind the spectrum view, and
// the newest envelope values behind the envelope view.
inline constexpr std::size_t SAMPLE_HISTORY = 8192;
inline constexpr std::size_t ENVELOPE_HISTORY = 8000;
// Every n-th envelope value of a block, from its first, joins the envelope history.
inline constexpr std::size_t ENVELOPE_DECIMATION = 24;

// Receive settings of a pipeline, in the units of the window's controls, and what its consumer
// reads besides the text: only that is computed.
struct DecodeSettings {
    // The antenna's VLF band or a receiver's audio: the band the carrier is tuned in and the
    // monitor's mixer (SAQProcessor).
    InputKind input = InputKind::Antenna;
    double carrier_hz = CARRIER; // rounded to whole hertz and clamped into the input's band
    double bandwidth_hz = 220.0; // TOTAL passband width
    double tone_hz = 700.0;
    double gain = 1.0; // input gain factor (the gain control's percent / 100)
    int wpm = 12;
    bool auto_speed = true;
    DecoderKind decoder = DecoderKind::Precise;
    // The impulse blanker ahead of the chain and the decoder (the window's NB box).
    bool blanker = false;
    // The monitor audio, through the noise reducer at `nr_level` (0 = off). Decoding never uses
    // it; without it the mixer and the monitor's filters are skipped.
    bool monitor = false;
    int nr_level = 0;
    // The monitor audio brought to one level after the noise reducer (MonitorAgc).
    bool monitor_agc = false;
    // The chain's envelope of every block. The standard decoder reads it, so the chain's
    // envelope runs for that one all the same; the precise decoder has a detector of its own,
    // so with it and without any of the chain's outputs the chain is skipped, which halves the
    // cost of decoding a recording.
    bool envelope = false;
    // The window's views: the raw input's history for the spectrum, every 24th envelope value
    // for the envelope view, and the input level of every block.
    bool views = false;
};

// What one block produced. The views stay valid until the pipeline processes the next block.
struct DecodedChunk {
    std::size_t samples = 0;          // input samples the block held
    std::string_view text;            // characters completed by this block, usually empty
    std::span<const double> envelope; // one value per input sample; empty unless computed
    std::span<const float> monitor;   // one value per input sample; empty unless asked for
    std::optional<InputLevel> level;  // of the raw block, with the views only
};

// The receive road from raw input samples to text, the one every consumer drives: the impulse
// blanker, the processor (band-pass, mix-down, envelope), one decoder of either kind, the noise
// reducer of the monitor audio and the views' histories. The live receiver and every decoded
// recording run through one of these, block by block, so they decode alike. Once its buffers
// have grown to the longest block it allocates nothing per block. Not thread-safe; one owner
// drives it.
class ReceivePipeline {
public:
    // Block length used for files: the same as the live input's.
    static constexpr std::size_t CHUNK = 2048;

    explicit ReceivePipeline(const DecodeSettings &settings);

    // Runs one block of raw input of any length, its samples multiplied by the gain; the
    // decoder is told the block's duration at RATE.
    DecodedChunk process(std::span<const float> raw);
    // Ends the recording: the text the decoder still holds back. The standard decoder holds
    // nothing it could finish (a character still pending stays unemitted).
    std::string finish();

    // Retunes (rounded and clamped, see SAQProcessor::set_carrier). When the frequency actually
    // changes, the decoder, the noise reducer, the monitor's gain and the envelope history start
    // again, since all they hold is signal of the old frequency, except that the precise decoder
    // follows a retune of a few hertz with its carrier tracker; returns whether it changed.
    bool set_carrier(double hz);
    // Takes the other kind of input, tuned to `hz` in its band: the chain is built afresh for
    // it, and the decoder, the noise reducer and the envelope history start again as on a
    // retune. The same kind only retunes. Returns whether anything changed.
    bool set_input(InputKind input, double hz);
    // `width` is the TOTAL passband width. A new width rebuilds the filters and starts the
    // decoder, the noise reducer and the monitor's gain again; returns whether it changed.
    bool set_bandwidth(double width);
    // Monitor pitch; applies from the next block without touching anything else.
    void set_tone(double hz);
    // Input gain factor; applies from the next block.
    void set_gain(double gain) noexcept { _gain = gain; }
    // Speed controls of the decoder; repeating the same values changes nothing.
    void set_speed(int wpm, bool auto_speed);
    // Noise reducer level 0..3; a new level restarts the reducer (MonitorNoiseReducer).
    void set_noise_level(double level);
    // Switches the impulse blanker; a switch starts it again, learning the level afresh.
    void set_blanker(bool on) noexcept;
    // Switches the monitor's automatic gain; a switch on starts it from its highest gain.
    void set_monitor_agc(bool on) noexcept;
    // Empties the noise reducer's history and the monitor gain's (the monitor output stopped).
    void reset_monitor();
    // Puts a fresh decoder of `kind` in place, even of the same kind: it starts from the default
    // speed and then takes the speed controls last set.
    void set_decoder(DecoderKind kind);

    InputKind input() const noexcept { return _processor.input(); }
    DecoderKind decoder() const noexcept {
        return _precise ? DecoderKind::Precise : DecoderKind::Standard;
    }
    double gain() const noexcept { return _gain; }
    bool blanker() const noexcept { return _blanking; }
    bool monitor_agc() const noexcept { return _agc_on; }
    const MonitorAgc &agc() const noexcept { return _agc; }
    // Input samples processed since construction, whatever ran on them.
    std::int64_t samples_in() const noexcept { return _samples_in; }
    const SAQProcessor &processor() const noexcept { return _processor; }
    const MonitorNoiseReducer &noise_reducer() const noexcept { return _reducer; }
    const ImpulseBlanker &impulse_blanker() const noexcept { return _impulse_blanker; }
    // The running decoder of each kind; null when the other kind runs.
    const MorseDecoder *morse_decoder() const noexcept { return _precise ? nullptr : &_morse; }
    const PreciseDecoder *precise_decoder() const noexcept { return _precise.get(); }
    // The views' histories; they stay empty without the views.
    const History<float> &sample_history() const noexcept { return _sample_history; }
    const History<double> &envelope_history() const noexcept { return _envelope_history; }

private:
    void _grow(std::size_t n);
    std::span<const float> _blank(std::span<const float> raw);
    void _decode(std::span<const float> block, std::span<const double> envelope);
    void _reset_decoder();

    SAQProcessor _processor;
    MorseDecoder _morse;                      // runs unless _precise is set
    std::unique_ptr<PreciseDecoder> _precise; // set when it, not _morse, reads the blocks
    MonitorNoiseReducer _reducer;
    ImpulseBlanker _impulse_blanker;
    MonitorAgc _agc;
    double _gain;
    int _wpm;
    bool _auto_speed;
    bool _blanking;
    bool _agc_on;
    bool _monitor;
    bool _want_envelope;
    bool _views;
    std::int64_t _samples_in = 0;
    History<float> _sample_history;
    History<double> _envelope_history;
    std::vector<float> _blanked; // grown to the longest block, then reused
    std::vector<double> _envelope;
    std::vector<float> _raw_monitor;
    std::vector<float> _reduced_monitor;
    std::string _text;
};

using ChunkObserver = std::function<void(const DecodedChunk &)>;

// Runs the reader's remaining frames through the pipeline in blocks of ReceivePipeline::CHUNK
// (the last one holds the rest) and returns the whole text; `observer`, when given, sees every
// block as it is decoded, and last a chunk with only the text the pipeline still held back. A
// recording whose data ends before its header's length throws CutShortRecording, carrying the
// whole text, once that text has been decoded and observed.
std::string decode_stream(RecordingReader &reader, ReceivePipeline &pipeline,
                          const ChunkObserver &observer = {});

// Decodes one recording with a fresh pipeline. Throws the reader's errors.
std::string decode_wav(const std::filesystem::path &path, const DecodeSettings &settings);

} // namespace telmir
