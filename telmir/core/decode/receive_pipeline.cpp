/*
 * Turns raw sample blocks into text, and into envelope and monitor audio where wanted, for a live
 * caller or a whole WAV file. A block goes through the processor if its output is needed, then the
 * one active decoder, then the noise reducer for the monitor. Whether _precise is set is the
 * switch between the decoders. Text and audio are returned as views into the pipeline's own
 * buffers.
 */
#include "telmir/core/decode/receive_pipeline.hpp"

#include "telmir/core/io/wav_reader.hpp"

#include <array>

namespace telmir {

namespace {

// The speed a decoder put in place while running starts from, as a new receiver's does.
constexpr int DEFAULT_WPM = 12;
constexpr bool DEFAULT_AUTO_SPEED = true;

} // namespace

DecoderKind decoder_kind(std::string_view name) noexcept {
    return name == DECODER_STANDARD ? DecoderKind::Standard : DecoderKind::Precise;
}

std::string_view decoder_name(DecoderKind kind) noexcept {
    return kind == DecoderKind::Standard ? DECODER_STANDARD : DECODER_PRECISE;
}

// The carrier is normalised as for a later retune, and the passband halved because the processor
// takes half the width. _morse is built whichever decoder runs; _precise follows in the body,
// tuned to the processor's carrier.
ReceivePipeline::ReceivePipeline(const DecodeSettings &settings)
    : _processor(RATE, normalize_frequency(settings.carrier_hz), settings.tone_hz,
                 settings.bandwidth_hz / 2.0),
      _morse(settings.wpm, settings.auto_speed), _reducer(settings.nr_level), _gain(settings.gain),
      _wpm(settings.wpm), _auto_speed(settings.auto_speed), _monitor(settings.monitor),
      _want_envelope(settings.envelope) {
    if (settings.decoder == DecoderKind::Precise) {
        _precise = std::make_unique<PreciseDecoder>(settings.wpm, settings.auto_speed,
                                                    _processor.carrier());
    }
}

DecodedChunk ReceivePipeline::process(std::span<const float> block, double gain) {
    const std::size_t n = block.size();
    // The buffers grow together and never shrink. _monitor is fixed at construction, so the
    // envelope's size can stand for the others.
    if (_envelope.size() < n) {
        _envelope.resize(n);
        _raw_monitor.resize(n);
        if (_monitor) {
            _reduced_monitor.resize(n);
        }
    }
    if (_precise && !_monitor && !_want_envelope) {
        _decode(block, gain, {});
        return {_text, {}, {}};
    }
    // The buffers may be longer than this block, so the views are cut to n: 500 samples after a
    // block of 2048 yield 500 values.
    const std::span<double> envelope(_envelope.data(), n);
    const std::span<float> raw_monitor(_raw_monitor.data(), n);
    _processor.process(block, gain, envelope, raw_monitor);
    _decode(block, gain, envelope);

    std::span<const float> monitor;
    if (_monitor) {
        const std::span<float> reduced(_reduced_monitor.data(), n);
        _reducer.process(raw_monitor, reduced);
        monitor = reduced;
    }
    return {_text, envelope, monitor};
}

// The one place that knows which decoder reads the block.
void ReceivePipeline::_decode(std::span<const float> block, double gain,
                              std::span<const double> envelope) {
    // The texts of a block fit the string's own storage, so this does not allocate.
    if (_precise) {
        _text = _precise->feed(block, gain);
    } else {
        // The block's duration in seconds: 2048 samples give 2048 / 48000, about 0.0427. Without
        // the cast the integer division would give 0.
        _text = _morse.feed(envelope, static_cast<double>(envelope.size()) / RATE);
    }
}

std::string ReceivePipeline::finish() {
    return _precise ? _precise->finish() : std::string();
}

bool ReceivePipeline::set_carrier(double hz) {
    const double before = _processor.carrier();
    _processor.set_carrier(hz);
    // Compared after the processor has rounded and clamped, so asking for 17200.3 Hz while on
    // 17200 leaves the decoder running.
    if (_processor.carrier() == before) {
        return false;
    }
    if (_precise) {
        _precise->set_carrier(_processor.carrier());
    }
    _reset_decoder();
    _reducer.reset();
    return true;
}

bool ReceivePipeline::set_bandwidth(double width) {
    // The processor keeps half the width: 110 there matches a request for 220.
    if (width == 2.0 * _processor.bandwidth()) {
        return false;
    }
    _processor.set_bandwidth(width);
    _reset_decoder();
    _reducer.reset();
    return true;
}

void ReceivePipeline::set_tone(double hz) {
    _processor.set_tone(hz);
}

void ReceivePipeline::set_speed(int wpm, bool auto_speed) {
    // Remembered as well as passed on, since only the running decoder is told and set_decoder
    // hands the values to the next one.
    _wpm = wpm;
    _auto_speed = auto_speed;
    if (_precise) {
        _precise->settings(wpm, auto_speed);
    } else {
        _morse.settings(wpm, auto_speed);
    }
}

void ReceivePipeline::set_noise_level(double level) {
    _reducer.set_level(level);
}

void ReceivePipeline::reset_monitor() {
    _reducer.reset();
}

void ReceivePipeline::set_decoder(DecoderKind kind) {
    if (kind == DecoderKind::Precise) {
        // The carrier comes from the processor, because a retune made while the standard decoder
        // ran reached no precise one. A pointer taken earlier from precise_decoder() dies with the
        // old object.
        _precise =
            std::make_unique<PreciseDecoder>(DEFAULT_WPM, DEFAULT_AUTO_SPEED, _processor.carrier());
        _precise->settings(_wpm, _auto_speed);
    } else {
        _precise.reset();
        _morse = MorseDecoder(DEFAULT_WPM, DEFAULT_AUTO_SPEED);
        _morse.settings(_wpm, _auto_speed);
    }
}

void ReceivePipeline::_reset_decoder() {
    if (_precise) {
        _precise->reset();
    } else {
        _morse.reset();
    }
}

std::string decode_stream(WavReader &reader, ReceivePipeline &pipeline,
                          const ChunkObserver &observer) {
    std::array<float, ReceivePipeline::CHUNK> samples{};
    std::string text;
    while (const std::size_t n = reader.read(samples)) {
        const DecodedChunk chunk = pipeline.process(std::span<const float>(samples).first(n));
        // Appended before the next block is processed, which overwrites the text this view points
        // to.
        text += chunk.text;
        if (observer) {
            observer(chunk);
        }
    }
    // Held in a local so that the view given to the observer stays valid during the call.
    const std::string rest = pipeline.finish();
    if (!rest.empty()) {
        text += rest;
        if (observer) {
            observer(DecodedChunk{rest, {}, {}});
        }
    }
    return text;
}

std::string decode_wav(const std::filesystem::path &path, const DecodeSettings &settings) {
    WavReader reader(path);
    ReceivePipeline pipeline(settings);
    return decode_stream(reader, pipeline);
}

} // namespace telmir
