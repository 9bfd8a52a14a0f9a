#pragma once

#include "telmir/core/base/constants.hpp"
#include "telmir/core/base/tuning_band.hpp"
#include "telmir/core/dsp/filter_design.hpp"
#include "telmir/core/dsp/oscillator.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace telmir {

// Rounds to whole hertz (halves to even) and clamps into the band (TUNE_MIN..TUNE_MAX for the
// antenna). Throws std::invalid_argument("Frequency must be finite") on NaN or infinity.
double normalize_frequency(double hz, const TuningBand &band = ANTENNA_BAND);

struct ProcessResult {
    std::vector<double> envelope; // carrier amplitude, one value per input sample
    std::vector<float> monitor;   // CW tone at `tone` Hz, one value per input sample
};

// The receiver: band-pass round the carrier, mix down to an audible tone, detect the envelope.
// Every filter keeps its state from block to block, so the output does not depend on how the
// stream is cut into blocks. Not thread-safe; one owner drives it.
//
// The antenna's carrier lies far above the tone, so one real mixer and a low-pass make the
// tone. Receiver audio's carrier is itself a tone, as low as 200 Hz, where a real mixer's two
// products (carrier - LO and carrier + LO) both fall in the audio band; there the band is
// shifted as a whole instead: mixed down to zero in quadrature, low-passed to the half width
// on both arms (which removes the mirror image at twice the carrier) and mixed up to the tone,
// so every frequency in the band moves by tone - carrier and nothing else is heard.
class SAQProcessor {
public:
    // `bandwidth` is HALF the passband width; the values are stored as given. `input` chooses
    // the tuning band and the monitor's mixer.
    explicit SAQProcessor(double rate = RATE, double carrier = CARRIER, double tone = 700.0,
                          double bandwidth = 110.0, InputKind input = InputKind::Antenna);

    // Retunes to the nearest whole hertz within the input's band (TUNE_MIN..TUNE_MAX for the
    // antenna); restarts every filter from rest only when the frequency actually changes.
    // Throws std::invalid_argument ("Frequency must be finite") on NaN or infinity and then
    // changes nothing.
    void set_carrier(double carrier);
    // `width` is the TOTAL passband width, clamped to 50..1000 Hz; restarts the filters when
    // the half width changes. Throws std::invalid_argument on NaN or infinity.
    void set_bandwidth(double width);
    // Monitor pitch in Hz; applies from the next block on, without touching the filters.
    // Throws std::invalid_argument on NaN or infinity.
    void set_tone(double tone);

    ProcessResult process(std::span<const float> block, double gain = 1.0);
    // Same, writing into caller storage of block.size() values each (no allocation). Either
    // output may be left empty, and then it is not computed: without the monitor the mixer and
    // its low-pass are skipped, without the envelope its detector; the other output is the same
    // to the bit. A skipped output's filter stands still meanwhile.
    void process(std::span<const float> block, double gain, std::span<double> envelope,
                 std::span<float> monitor);

    double rate() const noexcept { return _rate; }
    double carrier() const noexcept { return _carrier; }
    double tone() const noexcept { return _tone; }
    double bandwidth() const noexcept { return _bandwidth; }
    InputKind input() const noexcept { return _input; }
    const TuningBand &band() const noexcept { return tuning_band(_input); }
    std::int64_t sample_index() const noexcept { return _sample_index; }

    // The current designs: band-pass, monitor low-pass (after the antenna's mixer, or on each
    // quadrature arm of receiver audio), envelope low-pass.
    std::span<const Biquad> bp() const noexcept { return _bp; }
    std::span<const Biquad> lp() const noexcept { return _lp; }
    std::span<const Biquad> env_lp() const noexcept { return _env_lp; }

private:
    static constexpr std::size_t BP_SECTIONS = 4;  // order-4 prototype: 8 poles
    static constexpr std::size_t LP_SECTIONS = 2;  // order 4
    static constexpr std::size_t ENV_SECTIONS = 1; // order 2
    // Longest stretch of a block worked on at once, in samples (stack storage).
    static constexpr std::size_t CHUNK = PeriodicOscillator::RUN;

    // Designs all three filters for `carrier` and half width `bandwidth`, then stores those
    // values and the designs with every state at rest; on failure nothing changes.
    void _make_filters(double carrier, double bandwidth);
    void _band_pass(std::span<const float> block, double gain, std::span<double> out) noexcept;
    // `oscillator`: the mixer's cosine for every sample of the stretch, with the monitor.
    template <bool MONITOR, bool ENVELOPE>
    void _process_chunk(std::span<const float> block, double gain, const double *oscillator,
                        std::span<double> envelope, std::span<float> monitor) noexcept;
    template <bool ENVELOPE>
    void _shift_chunk(std::span<const float> block, double gain, std::span<double> envelope,
                      std::span<float> monitor) noexcept;

    double _rate;
    double _carrier;
    double _tone;
    double _bandwidth;
    InputKind _input;
    std::int64_t _sample_index = 0;
    std::array<Biquad, BP_SECTIONS> _bp{};
    std::array<BiquadState, BP_SECTIONS> _bp_state{};
    std::array<Biquad, LP_SECTIONS> _lp{};
    std::array<BiquadState, LP_SECTIONS> _lp_state{};   // the antenna's, or the in-phase arm's
    std::array<BiquadState, LP_SECTIONS> _lp_q_state{}; // the quadrature arm's
    std::array<Biquad, ENV_SECTIONS> _env_lp{};
    std::array<BiquadState, ENV_SECTIONS> _env_state{};
    // The antenna mixer's table for the mixing frequency _mixer_table_hz, when that is whole
    // hertz.
    std::optional<PeriodicOscillator> _mixer_table;
    double _mixer_table_hz = std::numeric_limits<double>::quiet_NaN();
};

struct Spectrum {
    std::vector<double> frequencies; // Hz, k * rate / N for k = 0 .. N/2
    std::vector<double> levels;      // dB relative to a full-scale sine, floor -200 dB
};

// Hann-windowed magnitude spectrum; fewer than 256 samples give two empty arrays.
Spectrum spectrum(std::span<const float> data, double rate = RATE);
Spectrum spectrum(std::span<const double> data, double rate = RATE);

// The bins of spectrum(data, rate) whose frequency lies in low_hz..high_hz (both included),
// the same values to the bit: what a view of a band needs, for a fraction of the logarithms.
Spectrum band_spectrum(std::span<const float> data, double rate, double low_hz, double high_hz);

} // namespace telmir
