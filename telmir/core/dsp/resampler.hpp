#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct soxr; // libsoxr's resampler, kept out of this header

namespace telmir {

// Converts one channel sampled at `input_rate_hz` to RATE as it streams in, block by block,
// through a linear-phase filter whose delay the library takes out: a sample at t seconds of
// the input is at t seconds of the output, and a whole stream of n samples comes out
// round(n * RATE / input_rate_hz) samples long. Flat to within 0.002 dB up to 18 kHz (or the
// input's Nyquist frequency, whichever is lower), with aliases and images below -130 dB.
// Holds a bounded state whatever the length; not thread-safe, one owner drives it.
class Resampler {
public:
    // Throws std::invalid_argument for a rate that is not a positive finite number.
    explicit Resampler(double input_rate_hz);

    // Converts `input`; the view holds what is ready so far and stays valid until the next call.
    std::span<const float> process(std::span<const float> input);
    // Ends the stream: the samples the filter still holds. Afterwards the stream is complete.
    std::span<const float> finish();

    double input_rate_hz() const noexcept { return _input_rate_hz; }

private:
    struct Deleter {
        void operator()(soxr *resampler) const noexcept;
    };

    std::span<const float> _run(const float *input, std::size_t frames);

    double _input_rate_hz;
    std::unique_ptr<soxr, Deleter> _soxr;
    std::vector<float> _output; // grown to the largest output of a call, then reused
};

} // namespace telmir
