// The live decoder behind the three calls the receive loop makes, so that another decoder can
// take the adaptive one's place by changing the line that creates it.
#pragma once

#include <span>
#include <string>
#include <utility>

namespace telmir {

class LiveDecoder {
public:
    virtual ~LiveDecoder() = default;

    // Back to a gap with no partial character (after a retune or a new passband).
    virtual void reset() = 0;
    // Speed controls, applied once per tick after its blocks.
    virtual void settings(int wpm, bool auto_speed) = 0;
    // One block's envelope lasting `dt` seconds; returns the text it completed.
    virtual std::string feed(std::span<const double> envelope, double dt) = 0;
};

// Adapts any decoder class with reset(), settings(wpm, auto) and feed(envelope, dt).
template <class Decoder> class LiveDecoderOf final : public LiveDecoder {
public:
    template <class... Args>
    explicit LiveDecoderOf(Args &&...args) : decoder(std::forward<Args>(args)...) {}

    void reset() override { decoder.reset(); }
    void settings(int wpm, bool auto_speed) override { decoder.settings(wpm, auto_speed); }
    std::string feed(std::span<const double> envelope, double dt) override {
        return decoder.feed(envelope, dt);
    }

    Decoder decoder;
};

} // namespace telmir
