/*
 * Finds the strongest on-off keyed tone of each tuning band by comparing how strong and how weak
 * each spectrum bin gets over about ten seconds. add cuts the stream into half-overlapping frames,
 * _frame stores their bin powers in _power, and a full stretch goes through _close_stretch to
 * _score_stretch, which adds the bins it judges keyed to the band's tally. strongest reads that
 * tally, with a long enough open stretch scored into a copy, and turns the largest bin into a
 * frequency and levels. interrupt has to come between samples that do not join.
 */
#include "telmir/core/dsp/keyed_line.hpp"

#include "telmir/core/dsp/order_statistic.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace telmir {

namespace {

constexpr double BIN_HZ = static_cast<double>(RATE) / static_cast<double>(KeyedLineSurvey::FRAME);
constexpr double STRETCH_S =
    static_cast<double>(KeyedLineSurvey::STRETCH_FRAMES * KeyedLineSurvey::HOP) / RATE;
// Below any sound card's noise; digital silence reads as no contrast at all.
constexpr double POWER_FLOOR = 1e-20;
constexpr double HIGH_QUANTILE = 0.9;
constexpr double LOW_QUANTILE = 0.1;
// A sine of amplitude A on a bin gives |X| = A * FRAME / 4 through the Hann window.
constexpr double SINE_POWER = (KeyedLineSurvey::FRAME / 4.0) * (KeyedLineSurvey::FRAME / 4.0);

// Truncates, so for q up to 1 the index stays within n - 1; n must be at least 1. With 234 frames
// the quantiles 0.9 and 0.1 give sorted places 209 and 23, with 117 frames 104 and 11.
std::size_t quantile_index(double q, std::size_t n) {
    return static_cast<std::size_t>(q * static_cast<double>(n - 1));
}

// Median of the values within `reach` of `centre` on either side, leaving out those within
// `lobe` of it; `scratch` is reused.
double neighbourhood_median(const std::vector<double> &values, std::size_t centre,
                            std::size_t reach, std::size_t lobe, std::vector<double> &scratch) {
    scratch.clear();
    const std::size_t from = centre >= reach ? centre - reach : 0;
    const std::size_t to = std::min(values.size() - 1, centre + reach);
    for (std::size_t i = from; i <= to; ++i) {
        // The lobe is added to i rather than taken from centre, since the unsigned difference
        // would wrap for a centre near zero.
        if (i + lobe < centre || i > centre + lobe) {
            scratch.push_back(values[i]);
        }
    }
    // A reach of 12 and a lobe of 2 leave 20 values away from the ends, and index 10 takes the
    // upper of the middle two without averaging. At least one value must remain.
    const std::size_t mid = scratch.size() / 2;
    std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(mid),
                     scratch.end());
    return scratch[mid];
}

double decibels(double power) {
    return 10.0 * std::log10(std::max(power, POWER_FLOOR));
}

} // namespace

KeyedLineSurvey::KeyedLineSurvey() : _fft(FRAME), _window(FRAME) {
    for (std::size_t i = 0; i < FRAME; ++i) {
        // Periodic Hann: frames overlapping by half add up to a constant.
        _window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(FRAME));
    }
    for (const TuningBand &band : {ANTENNA_BAND, AUDIO_BAND}) {
        Band b;
        b.band = band;
        // Rounding inwards keeps only bins whose centre lies in the band. The margin on both sides
        // gives each scored bin a full neighbourhood; the subtraction is unsigned, so a band must
        // start at bin 12 or higher, and its upper margin must still fit in the spectrum.
        const auto low = static_cast<std::size_t>(std::ceil(band.min_hz / BIN_HZ));
        const auto high = static_cast<std::size_t>(std::floor(band.max_hz / BIN_HZ));
        b.first_bin = low - NEIGHBOURHOOD_BINS;
        b.bins = high + NEIGHBOURHOOD_BINS + 1 - b.first_bin;
        b.tally.keyed_power.assign(b.bins, 0.0);
        b.tally.keyed_stretches.assign(b.bins, 0);
        b.tally.below_power.assign(b.bins, 0.0);
        b.tally.above_power.assign(b.bins, 0.0);
        _bins_per_frame += b.bins;
        _bands.push_back(std::move(b));
    }
    _pending.reserve(FRAME);
    _power.resize(STRETCH_FRAMES * _bins_per_frame);
}

void KeyedLineSurvey::add(std::span<const float> samples) {
    _samples += samples.size();
    while (!samples.empty()) {
        const std::size_t n = std::min(FRAME - _pending.size(), samples.size());
        _pending.insert(_pending.end(), samples.begin(),
                        samples.begin() + static_cast<std::ptrdiff_t>(n));
        samples = samples.subspan(n);
        if (_pending.size() == FRAME) {
            _frame();
            // The later half stays as the start of the next frame: the first frame takes 4096 new
            // samples, each following one 2048.
            _pending.erase(_pending.begin(), _pending.begin() + HOP);
        }
    }
}

void KeyedLineSurvey::interrupt() {
    // A shorter stretch is dropped unscored, which is why the frame count is also cleared below.
    if (_frames >= MIN_STRETCH_FRAMES) {
        _close_stretch();
    }
    _frames = 0;
    _pending.clear();
}

void KeyedLineSurvey::_frame() {
    const std::span<double> windowed = _fft.input();
    for (std::size_t i = 0; i < FRAME; ++i) {
        // A NaN sample would make every bin of the frame NaN; it is taken as silence.
        const double x = std::isnan(_pending[i]) ? 0.0 : static_cast<double>(_pending[i]);
        windowed[i] = x * _window[i];
    }
    _fft.forward();
    const std::span<const std::complex<double>> spectrum = _fft.output();
    // Frame f of bin b lies at b * STRETCH_FRAMES + f, so one frame is written in strides and each
    // bin's history is contiguous for scoring. The bands follow in the order of _bands, which
    // _close_stretch and strongest rely on for their offsets.
    std::size_t at = _frames;
    for (const Band &band : _bands) {
        for (std::size_t b = 0; b < band.bins; ++b) {
            _power[at] = static_cast<float>(std::norm(spectrum[band.first_bin + b]));
            at += STRETCH_FRAMES;
        }
    }
    if (++_frames == STRETCH_FRAMES) {
        _close_stretch();
    }
}

void KeyedLineSurvey::_close_stretch() {
    std::size_t offset = 0;
    for (Band &band : _bands) {
        _score_stretch(band, std::span(_power).subspan(offset, band.bins * STRETCH_FRAMES), _frames,
                       band.tally);
        offset += band.bins * STRETCH_FRAMES;
    }
    _frames = 0;
}

void KeyedLineSurvey::_score_stretch(const Band &band, std::span<float> power, std::size_t frames,
                                     Tally &tally) const {
    std::vector<double> high(band.bins);
    std::vector<double> low(band.bins);
    std::vector<double> contrast_db(band.bins);
    for (std::size_t b = 0; b < band.bins; ++b) {
        // Only the first `frames` places belong to this stretch; after an early close the rest of
        // the column can hold powers of an earlier one.
        const std::span<float> column = power.subspan(b * STRETCH_FRAMES, frames);
        const std::size_t high_at = quantile_index(HIGH_QUANTILE, frames);
        high[b] = std::max(static_cast<double>(order_statistic(column, high_at)), POWER_FLOOR);
        // Every value below the high one now lies before it.
        const float gap =
            order_statistic(column.first(high_at), quantile_index(LOW_QUANTILE, frames));
        low[b] = std::max(static_cast<double>(gap), POWER_FLOOR);
        contrast_db[b] = 10.0 * std::log10(high[b] / low[b]);
    }
    std::vector<double> scratch;
    scratch.reserve(2 * NEIGHBOURHOOD_BINS);
    const auto around = [&](const std::vector<double> &values, std::size_t b) {
        return neighbourhood_median(values, b, NEIGHBOURHOOD_BINS, LOBE_BINS, scratch);
    };
    // A stretch of 117 frames needs 3 * sqrt(2), about 4.2 dB, instead of 3 dB. CLEAN_DB is not
    // scaled.
    const double detection_db =
        DETECTION_DB * std::sqrt(static_cast<double>(STRETCH_FRAMES) / static_cast<double>(frames));
    // Visits the band's own bins only. The margins' tallies stay zero, so the peak found later
    // lies in the band, and b - 1 and b + 1 are valid indices.
    for (std::size_t b = NEIGHBOURHOOD_BINS; b + NEIGHBOURHOOD_BINS < band.bins; ++b) {
        const double over_neighbours_db = 10.0 * std::log10(high[b] / around(high, b));
        const double contrast_excess_db = contrast_db[b] - around(contrast_db, b);
        // Without noise (a clean recording) the neighbours share the line's keying through its
        // window's leakage, far below it: there its own contrast and height tell it.
        const bool keyed = contrast_excess_db > detection_db ||
                           (contrast_db[b] > CLEAN_DB && over_neighbours_db > CLEAN_DB);
        if (keyed && over_neighbours_db > detection_db &&
            decibels(high[b] / SINE_POWER) > MIN_LEVEL_DB) {
            // Subtracting the gap power leaves out the noise beneath the line. The neighbours are
            // summed over this bin's keyed stretches, whether or not they were judged keyed
            // themselves, so that the three sums cover the same time.
            tally.keyed_power[b] += high[b] - low[b];
            ++tally.keyed_stretches[b];
            tally.below_power[b] += std::max(high[b - 1] - low[b - 1], 0.0);
            tally.above_power[b] += std::max(high[b + 1] - low[b + 1], 0.0);
        }
    }
}

std::optional<KeyedLine> KeyedLineSurvey::strongest(const TuningBand &band) const {
    std::size_t offset = 0;
    const Band *found = nullptr;
    for (const Band &b : _bands) {
        if (b.band == band) {
            found = &b;
            break;
        }
        offset += b.bins;
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    Tally tally = found->tally;
    if (_frames >= MIN_STRETCH_FRAMES) {
        // Scored on a copy: the open stretch goes on.
        const auto first = _power.begin() + static_cast<std::ptrdiff_t>(offset * STRETCH_FRAMES);
        std::vector<float> open(first,
                                first + static_cast<std::ptrdiff_t>(found->bins * STRETCH_FRAMES));
        _score_stretch(*found, open, _frames, tally);
    }
    const std::vector<double> &power = tally.keyed_power;
    const auto peak = std::max_element(power.begin(), power.end());
    // A sum of zero means that no bin was keyed; past this check the peak has at least one keyed
    // stretch, so the division by `stretches` below is valid.
    if (!(*peak > 0.0)) {
        return std::nullopt;
    }
    const auto k = static_cast<std::size_t>(peak - power.begin());
    // A parabola through the peak's keyed power and its neighbours', in dB, places the line
    // between bins (close to exact for the Hann window's nearly Gaussian main lobe).
    const double left = decibels(tally.below_power[k]);
    const double centre = decibels(*peak);
    const double right = decibels(tally.above_power[k]);
    const double curvature = left - 2.0 * centre + right;
    // With the neighbours 6 dB (left) and 3 dB (right) below the centre, the curvature is -9 and
    // the shift 0.5 * -3 / -9, a sixth of a bin upwards or about 2 Hz. Without a downward curve
    // the bin's centre is used.
    const double shift =
        curvature < 0.0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
    const double hz = (static_cast<double>(found->first_bin + k) + shift) * BIN_HZ;
    const int stretches = tally.keyed_stretches[k];
    KeyedLine line;
    // The shift can carry an edge bin's line up to half a bin outwards, past the band's limit.
    line.frequency_hz =
        std::clamp(hz, static_cast<double>(band.min_hz), static_cast<double>(band.max_hz));
    line.level_db = decibels(*peak / stretches / SINE_POWER);
    line.keyed_s = stretches * STRETCH_S;
    // The sum is not divided by the stretches: a line keyed at the same level for twice as many
    // gains 3 dB here, while level_db stays the same.
    line.strength_db = decibels(*peak / SINE_POWER);
    return line;
}

} // namespace telmir
