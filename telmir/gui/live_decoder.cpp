#include "telmir/gui/live_decoder.hpp"

#include "telmir/core/morse.hpp"

namespace telmir {

std::unique_ptr<LiveDecoder> make_live_decoder(double carrier_hz) {
    // The adaptive envelope decoder follows the DSP chain's carrier by itself.
    static_cast<void>(carrier_hz);
    return std::make_unique<EnvelopeDecoderOf<MorseDecoder>>();
}

} // namespace telmir
