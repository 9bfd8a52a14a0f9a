// Where a recording's keying is: the strongest keyed line of each tuning band, found from the
// spectrum over time, so that a recording can be read without being told its kind or its tone.
#pragma once

#include "telmir/core/base/tuning_band.hpp"
#include "telmir/core/dsp/fft.hpp"

#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace telmir {

// A keyed line: its frequency, its level while keyed down (dB relative to a full-scale sine,
// the mean over the stretches it was keyed in), for how long it was keyed (the stretches it
// was keyed in, in seconds), and its strength: the sum over those stretches of its keyed-down
// power, in dB, so that a line counts more the stronger it is and the longer it is keyed.
struct KeyedLine {
    double frequency_hz = 0.0;
    double level_db = 0.0;
    double keyed_s = 0.0;
    double strength_db = 0.0;
};

// Watches both tuning bands of a stream at RATE, block by block, for keyed lines.
//
// A keyed line is told from noise, hum and a steady carrier by its contrast: its level in the
// frames where it is keyed down (the 90th percentile of a bin's power over a ten-second
// stretch) over its level in the gaps (the 30th percentile), in dB. Noise gives every bin
// about the same contrast (8 dB for a bin's exponentially distributed power, more for noise an
// AGC pumps), and a steady line, however strong, less than noise. So a bin is keyed in a
// stretch when its contrast exceeds its neighbours' (the median of the bins within
// NEIGHBOURHOOD_BINS, less the line's own lobe) by DETECTION_DB and its keyed-down level
// exceeds theirs by as much. Neighbours, not the whole band, since a receiver's filter leaves
// most of the audio band far below the noise it passes, and a lossy codec leaves its empty
// bins ragged. In a recording without noise the neighbours are keyed with the line, through
// the window's leakage far below it: there a contrast and a height over them of CLEAN_DB tell
// a line. Its level must be above MIN_LEVEL_DB, which no recording resolves (a rate
// converter's residue beyond the band it was given follows its keying). Only keyed stretches
// count, so hours of noise add nothing to a short transmission.
//
// Memory is one stretch of the two bands' bins; the cost one 4096-point FFT per 2048 samples
// and, per stretch, two order statistics of each bin.
class KeyedLineSurvey {
public:
    static constexpr std::size_t FRAME = 4096; // 85 ms, 11.7 Hz bins at RATE
    static constexpr std::size_t HOP = 2048;
    static constexpr std::size_t STRETCH_FRAMES = 234; // ten seconds
    // A stretch at the end counts when it is at least this long (five seconds); its percentiles
    // are the less sure the shorter it is, so its thresholds grow as 1 / sqrt(frames).
    static constexpr std::size_t MIN_STRETCH_FRAMES = 117;
    static constexpr std::size_t NEIGHBOURHOOD_BINS = 12; // 140 Hz either side
    static constexpr std::size_t LOBE_BINS = 2;           // the Hann window's main lobe
    static constexpr double DETECTION_DB = 3.0;
    static constexpr double CLEAN_DB = 20.0;
    static constexpr double MIN_LEVEL_DB = -150.0; // relative to a full-scale sine

    KeyedLineSurvey();

    // Samples at RATE, in blocks of any length.
    void add(std::span<const float> samples);
    // The samples added next do not follow those added so far (a stretch of the recording was
    // passed over): the open stretch ends here, counted when it is long enough, and no frame
    // spans the cut.
    void interrupt();
    // The strongest keyed line within `band` in what was added, refined between bins; no value
    // when no line was keyed. The stretch still open counts when it is long enough.
    std::optional<KeyedLine> strongest(const TuningBand &band) const;
    // Samples added so far.
    std::size_t samples() const noexcept { return _samples; }

private:
    // Per bin of a band: the sum of its keyed power (keyed-down less gap power) over the
    // stretches it was keyed in, their number, and its two neighbours' keyed power in those
    // stretches, which place the line between bins.
    struct Tally {
        std::vector<double> keyed_power;
        std::vector<int> keyed_stretches;
        std::vector<double> below_power;
        std::vector<double> above_power;
    };
    // A band's bins and their neighbours beyond its edges.
    struct Band {
        TuningBand band = ANTENNA_BAND;
        std::size_t first_bin = 0; // of the band's lowest neighbour
        std::size_t bins = 0;      // the band's and the neighbours'
        Tally tally;               // over the stretches closed so far
    };

    void _frame();
    void _close_stretch();
    // Scores a stretch of `frames` frames of one band, whose powers lie in `power` bin after
    // bin, STRETCH_FRAMES values a bin; each bin's values are reordered.
    void _score_stretch(const Band &band, std::span<float> power, std::size_t frames,
                        Tally &tally) const;

    RealFft _fft;
    std::vector<double> _window;
    std::vector<float> _pending; // samples of the next frame
    std::vector<Band> _bands;
    std::size_t _bins_per_frame = 0; // of all bands together
    // The open stretch's powers, bin after bin (the bands' in turn), STRETCH_FRAMES frames each.
    std::vector<float> _power;
    std::size_t _frames = 0; // frames in the open stretch
    std::size_t _samples = 0;
};

} // namespace telmir
