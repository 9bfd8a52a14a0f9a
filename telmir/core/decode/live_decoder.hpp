// The live decoder behind the calls the receive loop makes, so that another decoder can take
// another's place by changing the one function that creates it (make_live_decoder).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace telmir {

// One input block as the receive loop hands it to the decoder.
struct LiveBlock {
    std::span<const float> samples;   // raw, as taken from the input queue
    double gain = 1.0;                // input gain factor the chain applied
    std::span<const double> envelope; // the chain's envelope of the block, one value per sample
    double dt = 0.0;                  // duration in seconds
};

class LiveDecoder {
public:
    virtual ~LiveDecoder() = default;

    // Back to a gap with no partial character (after a retune or a new passband).
    virtual void reset() = 0;
    // Speed controls, applied once per tick after its blocks.
    virtual void settings(int wpm, bool auto_speed) = 0;
    // The receive frequency changed to `carrier_hz`; decoders of the chain's envelope follow
    // the chain and need not act.
    virtual void set_carrier(double carrier_hz) { static_cast<void>(carrier_hz); }
    // Consumes one block; returns the text it completed, usually empty.
    virtual std::string feed(const LiveBlock &block) = 0;
};

// Adapts a decoder of the chain's envelope: reset(), settings(wpm, auto), feed(envelope, dt).
template <class Decoder> class EnvelopeDecoderOf final : public LiveDecoder {
public:
    template <class... Args>
    explicit EnvelopeDecoderOf(Args &&...args) : decoder(std::forward<Args>(args)...) {}

    void reset() override { decoder.reset(); }
    void settings(int wpm, bool auto_speed) override { decoder.settings(wpm, auto_speed); }
    std::string feed(const LiveBlock &block) override {
        return decoder.feed(block.envelope, block.dt);
    }

    Decoder decoder;
};

// Adapts a decoder with its own detector on the raw samples: reset(), settings(wpm, auto),
// set_carrier(hz), feed(samples, gain).
template <class Decoder> class SampleDecoderOf final : public LiveDecoder {
public:
    template <class... Args>
    explicit SampleDecoderOf(Args &&...args) : decoder(std::forward<Args>(args)...) {}

    void reset() override { decoder.reset(); }
    void settings(int wpm, bool auto_speed) override { decoder.settings(wpm, auto_speed); }
    void set_carrier(double carrier_hz) override { decoder.set_carrier(carrier_hz); }
    std::string feed(const LiveBlock &block) override {
        return decoder.feed(block.samples, block.gain);
    }

    Decoder decoder;
};

// Names of the decoders, as the setting `decoder` stores them.
inline constexpr std::string_view DECODER_STANDARD = "standard"; // adaptive, of the envelope
inline constexpr std::string_view DECODER_PRECISE = "precise";   // own narrow-band detector

// `name` when it names a decoder, otherwise the default (DECODER_PRECISE).
std::string_view decoder_name(std::string_view name);

// The decoder `kind` (see decoder_name) of the live signal with its defaults (12 WPM,
// automatic speed), for a receiver tuned to `carrier_hz`.
std::unique_ptr<LiveDecoder> make_live_decoder(double carrier_hz,
                                               std::string_view kind = DECODER_PRECISE);

} // namespace telmir
