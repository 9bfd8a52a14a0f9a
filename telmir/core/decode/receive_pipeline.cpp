#include "telmir/core/decode/receive_pipeline.hpp"

#include "telmir/core/io/wav_reader.hpp"

#include <array>

namespace telmir {

DecodeSession::DecodeSession(const DecodeSettings &settings)
    : _processor(RATE, normalize_frequency(settings.carrier_hz), settings.tone_hz,
                 settings.bandwidth_hz / 2.0),
      _decoder(settings.wpm, settings.auto_speed), _reducer(settings.nr_level),
      _gain(settings.gain), _monitor(settings.monitor) {
    if (settings.decoder == DecoderKind::Precise) {
        _precise = std::make_unique<PreciseDecoder>(settings.wpm, settings.auto_speed,
                                                    _processor.carrier());
    }
}

DecodedChunk DecodeSession::process(std::span<const float> chunk) {
    const std::size_t n = chunk.size();
    if (_envelope.size() < n) {
        _envelope.resize(n);
        _raw_monitor.resize(n);
    }
    const std::span<double> envelope(_envelope.data(), n);
    const std::span<float> raw_monitor(_raw_monitor.data(), n);
    _processor.process(chunk, _gain, envelope, raw_monitor);
    _text = _decode(chunk, envelope);

    std::span<const float> monitor;
    if (_monitor) {
        _reduced_monitor = _reducer.process(raw_monitor);
        monitor = _reduced_monitor;
    }
    return {_text, envelope, monitor};
}

// The one place that knows which decoder reads the chunk.
std::string DecodeSession::_decode(std::span<const float> chunk, std::span<const double> envelope) {
    if (_precise) {
        return _precise->feed(chunk, _gain);
    }
    return _decoder.feed(envelope, static_cast<double>(envelope.size()) / RATE);
}

std::string decode_stream(WavReader &reader, DecodeSession &session,
                          const ChunkObserver &observer) {
    std::array<float, DecodeSession::CHUNK> samples{};
    std::string text;
    while (const std::size_t n = reader.read(samples)) {
        const DecodedChunk chunk = session.process(std::span<const float>(samples).first(n));
        text += chunk.text;
        if (observer) {
            observer(chunk);
        }
    }
    const std::string rest = session.finish();
    if (!rest.empty()) {
        text += rest;
        if (observer) {
            observer(DecodedChunk{rest, {}, {}});
        }
    }
    return text;
}

std::string DecodeSession::finish() {
    return _precise ? _precise->finish() : std::string();
}

std::string decode_wav(const std::filesystem::path &path, const DecodeSettings &settings) {
    WavReader reader(path);
    DecodeSession session(settings);
    return decode_stream(reader, session);
}

} // namespace telmir
