/*
 * Turns blocks of raw samples into text and, on request, a level, an envelope and monitor audio.
 * In process() the samples pass an optional impulse blanker, then the processor that makes
 * envelope and audio, then one of two decoders; noise reduction and gain control for the monitor
 * come last. Whether _precise is set decides which decoder reads. The setters work on the same
 * state between blocks and reset stages whose past no longer fits. After the last block, finish()
 * collects text still held back.
 */
#include "telmir/core/decode/receive_pipeline.hpp"

#include "telmir/core/io/recording_reader.hpp"

#include <array>
#include <optional>
#include <utility>

namespace telmir {

namespace {

// The speed a decoder put in place while running starts from, as a new receiver's does.
constexpr int DEFAULT_WPM = 12;
constexpr bool DEFAULT_AUTO_SPEED = true;

} // namespace

// Any name but the standard one, an unknown or empty one included, selects the precise decoder.
DecoderKind decoder_kind(std::string_view name) noexcept {
    return name == DECODER_STANDARD ? DecoderKind::Standard : DecoderKind::Precise;
}

std::string_view decoder_name(DecoderKind kind) noexcept {
    return kind == DecoderKind::Standard ? DECODER_STANDARD : DECODER_PRECISE;
}

ReceivePipeline::ReceivePipeline(const DecodeSettings &settings)
    : _processor(RATE, normalize_frequency(settings.carrier_hz, tuning_band(settings.input)),
                 settings.tone_hz, settings.bandwidth_hz / 2.0, settings.input),
      _morse(settings.wpm, settings.auto_speed), _reducer(settings.nr_level),
      _impulse_blanker(RATE), _agc(RATE), _gain(settings.gain), _wpm(settings.wpm),
      _auto_speed(settings.auto_speed), _blanking(settings.blanker), _agc_on(settings.monitor_agc),
      _monitor(settings.monitor), _want_envelope(settings.envelope), _views(settings.views),
      _sample_history(SAMPLE_HISTORY), _envelope_history(ENVELOPE_HISTORY) {
    // Carrier and band are read back from the processor, so that the decoder works on the
    // normalised frequency and not on the one asked for. _morse is built either way but is fed
    // only while _precise is empty.
    if (settings.decoder == DecoderKind::Precise) {
        _precise = std::make_unique<PreciseDecoder>(settings.wpm, settings.auto_speed,
                                                    _processor.carrier(), _processor.band());
    }
}

DecodedChunk ReceivePipeline::process(std::span<const float> raw) {
    const std::size_t n = raw.size();
    // Has to come before the spans below are made: growing can move the buffers and would leave
    // them dangling.
    _grow(n);
    _samples_in += static_cast<std::int64_t>(n);
    DecodedChunk out;
    out.samples = n;
    if (_views) {
        // The spectrum and the level show the band as it came in, impulses and all.
        _sample_history.push(raw);
        out.level = input_level(raw);
    }
    const std::span<const float> block = _blank(raw);

    // The standard decoder reads the envelope; the precise one has a detector of its own.
    const bool envelope_read = _want_envelope || _views || !_precise;
    const std::span<double> envelope =
        envelope_read ? std::span<double>(_envelope.data(), n) : std::span<double>();
    const std::span<float> raw_monitor =
        _monitor ? std::span<float>(_raw_monitor.data(), n) : std::span<float>();
    // With the precise decoder and no views, envelope or monitor wanted, this stage is skipped
    // altogether, as that decoder takes the blanked block itself.
    if (envelope_read || _monitor) {
        _processor.process(block, _gain, envelope, raw_monitor);
    }
    if (_views) {
        // The decimation restarts with every block.
        for (std::size_t i = 0; i < n; i += ENVELOPE_DECIMATION) {
            _envelope_history.push(envelope[i]);
        }
    }
    _decode(block, envelope);
    out.text = _text;
    // Envelope and monitor refer to this object's own buffers, which the next block overwrites; a
    // caller who needs them longer has to copy them.
    out.envelope = envelope;
    if (_monitor) {
        const std::span<float> reduced(_reduced_monitor.data(), n);
        _reducer.process(raw_monitor, reduced);
        if (_agc_on) {
            _agc.process(reduced);
        }
        out.monitor = reduced;
    }
    return out;
}

// Buffers grow to the longest block seen and are reused from then on.
void ReceivePipeline::_grow(std::size_t n) {
    // The envelope's size answers for all four buffers, so the monitor must be decided before the
    // first block: if it came on later, its buffers would stay short until a longer block arrived.
    if (_envelope.size() >= n) {
        return;
    }
    _envelope.resize(n);
    _blanked.resize(n); // the blanker may be switched on at any block
    if (_monitor) {
        _raw_monitor.resize(n);
        _reduced_monitor.resize(n);
    }
}

std::span<const float> ReceivePipeline::_blank(std::span<const float> raw) {
    if (!_blanking) {
        return raw;
    }
    const std::span<float> blanked(_blanked.data(), raw.size());
    _impulse_blanker.process(raw, blanked);
    return blanked;
}

// The one place that knows which decoder reads the block.
void ReceivePipeline::_decode(std::span<const float> block, std::span<const double> envelope) {
    // The texts of a block fit the string's own storage, so this does not allocate.
    if (_precise) {
        _text = _precise->feed(block, _gain);
    } else {
        // The second argument is the block's length in seconds, from its sample count.
        _text = _morse.feed(envelope, static_cast<double>(envelope.size()) / RATE);
    }
}

// Only the precise decoder has text to hand over at the end; with the standard one this is empty.
std::string ReceivePipeline::finish() {
    return _precise ? _precise->finish() : std::string();
}

bool ReceivePipeline::set_carrier(double hz) {
    const double before = _processor.carrier();
    _processor.set_carrier(hz);
    // Compares what the processor holds before and after, not the value asked for, so a request
    // that leaves the carrier where it was resets nothing and keeps the decoder's state.
    if (_processor.carrier() == before) {
        return false;
    }
    // The precise decoder follows a retune of a few hertz with its carrier tracker, and starts
    // afresh on a larger one itself.
    if (_precise) {
        _precise->set_carrier(_processor.carrier());
    } else {
        _morse.reset();
    }
    // The noise reducer, the gain control and the envelope history were built up on the old
    // carrier and start again.
    _reducer.reset();
    _agc.reset();
    _envelope_history.clear();
    return true;
}

bool ReceivePipeline::set_input(InputKind input, double hz) {
    if (input == _processor.input()) {
        return set_carrier(hz);
    }
    // Tone and width must be read before the processor is replaced, since the new one takes them
    // over.
    const double tone_hz = _processor.tone();
    const double half_width_hz = _processor.bandwidth();
    _processor = SAQProcessor(RATE, normalize_frequency(hz, tuning_band(input)), tone_hz,
                              half_width_hz, input);
    // Puts the decoder in use in place anew, so that a precise one is built with the new carrier
    // and band. This must follow the new processor, which it reads them from.
    set_decoder(decoder());
    _reducer.reset();
    _envelope_history.clear();
    return true;
}

bool ReceivePipeline::set_bandwidth(double width) {
    // The width asked for is the full one, while the processor reports half: asking for 200 while
    // it reports 100 changes nothing.
    if (width == 2.0 * _processor.bandwidth()) {
        return false;
    }
    _processor.set_bandwidth(width);
    _reset_decoder();
    _reducer.reset();
    _agc.reset();
    return true;
}

void ReceivePipeline::set_tone(double hz) {
    _processor.set_tone(hz);
}

void ReceivePipeline::set_speed(int wpm, bool auto_speed) {
    // Kept as well as passed on, because only the active decoder is told; set_decoder gives these
    // values to one put in place later.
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

void ReceivePipeline::set_blanker(bool on) noexcept {
    if (on == _blanking) {
        return;
    }
    // Reset on a real change only, so that repeating the present setting does not disturb a
    // running blanker.
    _blanking = on;
    _impulse_blanker.reset();
}

void ReceivePipeline::set_monitor_agc(bool on) noexcept {
    // While off, the gain control sees no audio and its state goes stale, so it starts fresh when
    // switched on. Switching it on twice keeps the state.
    if (on && !_agc_on) {
        _agc.reset();
    }
    _agc_on = on;
}

void ReceivePipeline::reset_monitor() {
    _reducer.reset();
    _agc.reset();
}

// Builds a fresh decoder even when the kind is already in use. The old one is dropped without
// finish(), so a caller who wants its remaining text has to collect that first.
void ReceivePipeline::set_decoder(DecoderKind kind) {
    if (kind == DecoderKind::Precise) {
        _precise = std::make_unique<PreciseDecoder>(DEFAULT_WPM, DEFAULT_AUTO_SPEED,
                                                    _processor.carrier(), _processor.band());
        _precise->settings(_wpm, _auto_speed);
    } else {
        // An empty _precise is what makes the other methods turn to _morse.
        _precise.reset();
        // Replaced and not just kept, as it was not fed while the precise decoder ran and may hold
        // state from before.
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

std::string decode_stream(RecordingReader &reader, ReceivePipeline &pipeline,
                          const ChunkObserver &observer) {
    std::array<float, ReceivePipeline::CHUNK> samples{};
    std::string text;
    // A read of 0 samples ends the loop. The last block may be shorter than CHUNK, so only the
    // first n samples are passed on; the rest are left from an earlier read.
    while (const std::size_t n = reader.read(samples)) {
        const DecodedChunk chunk = pipeline.process(std::span<const float>(samples).first(n));
        text += chunk.text;
        if (observer) {
            observer(chunk);
        }
    }
    // The held-back text reaches the observer as a chunk of its own, with text and no samples;
    // when there is none, no extra call is made.
    const std::string rest = pipeline.finish();
    if (!rest.empty()) {
        text += rest;
        if (observer) {
            DecodedChunk last;
            last.text = rest;
            observer(last);
        }
    }
    // Checked only after everything readable is decoded, so that the exception carries the whole
    // text up to the cut and the caller can still use it.
    if (std::optional<UserError> reason = reader.cut_short()) {
        throw CutShortRecording(*reason, std::move(text));
    }
    return text;
}

// Decodes a whole recording without an observer; a recording cut short still ends in
// CutShortRecording from decode_stream.
std::string decode_wav(const std::filesystem::path &path, const DecodeSettings &settings) {
    RecordingReader reader(path);
    ReceivePipeline pipeline(settings);
    return decode_stream(reader, pipeline);
}

} // namespace telmir
