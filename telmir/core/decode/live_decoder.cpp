#include "telmir/core/decode/live_decoder.hpp"

#include "telmir/core/decode/morse.hpp"
#include "telmir/core/decode/precise/precise_decoder.hpp"

namespace telmir {

std::string_view decoder_name(std::string_view name) {
    return name == DECODER_STANDARD ? DECODER_STANDARD : DECODER_PRECISE;
}

std::unique_ptr<LiveDecoder> make_live_decoder(double carrier_hz, std::string_view kind) {
    if (decoder_name(kind) == DECODER_STANDARD) {
        // The adaptive envelope decoder follows the DSP chain's carrier by itself.
        return std::make_unique<EnvelopeDecoderOf<MorseDecoder>>();
    }
    return std::make_unique<SampleDecoderOf<PreciseDecoder>>(12, true, carrier_hz);
}

} // namespace telmir
