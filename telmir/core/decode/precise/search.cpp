#include "telmir/core/decode/precise/search.hpp"

#include "telmir/core/dsp/fft.hpp"
#include "telmir/core/dsp/order_statistic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace telmir {

namespace {

constexpr double AVERAGE_SPECTRA = 64.0; // half a minute
// A keyed carrier that starts after a long wait stands out sooner over a shorter average.
constexpr double RECENT_SPECTRA = 16.0;
constexpr int SETTLE_SPECTRA = 2;
constexpr std::int64_t SETTLE_SAMPLES = 100;
// Noise alone: the sideband median over the floor scatters by about this over the square
// root of the spectra averaged (measured).
constexpr double SCATTER = 0.5;

// Four-term Blackman-Harris: sidelobes below -92 dB, so even a very strong steady carrier
// leaves nothing in the sidebands.
std::vector<double> blackman_harris(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x =
            2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        w[i] = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) -
               0.01168 * std::cos(3.0 * x);
    }
    return w;
}

// out[i] = the median (the upper one of an even count) of values[i .. i + WIDTH), for every
// whole run in `values`. The run is kept sorted as it slides by one bin, which costs a
// shift of at most WIDTH where selecting in each run afresh costs several times that.
void sliding_medians(std::span<const double> values, std::span<double> out) {
    constexpr std::size_t WIDTH = KeyingFinder::SIDE_WIDTH;
    std::array<double, WIDTH> run{};
    std::copy_n(values.begin(), WIDTH, run.begin());
    std::sort(run.begin(), run.end());
    for (std::size_t i = 0;; ++i) {
        out[i] = run[WIDTH / 2];
        if (i + 1 == out.size()) {
            return;
        }
        // Out goes values[i], in comes values[i + WIDTH]: one shift closes the old place and
        // opens the new one.
        std::size_t hole = static_cast<std::size_t>(
            std::lower_bound(run.begin(), run.end(), values[i]) - run.begin());
        const double incoming = values[i + WIDTH];
        while (hole + 1 < WIDTH && run[hole + 1] < incoming) {
            run[hole] = run[hole + 1];
            ++hole;
        }
        while (hole > 0 && run[hole - 1] > incoming) {
            run[hole] = run[hole - 1];
            --hole;
        }
        run[hole] = incoming;
    }
}

} // namespace

KeyingFinder::KeyingFinder()
    : _fft(std::make_unique<RealFft>(SIZE)), _window(blackman_harris(SIZE)), _in(SIZE, 0.0),
      _re(SIZE / 2 + 1), _im(SIZE / 2 + 1), _ring(SIZE), _average(2 * (BAND_BINS + SIDE_FAR) + 1),
      _recent(_average.size()), _z(2 * SEARCH_BINS + 1), _recent_z(_z.size()),
      _side_median(2 * SEARCH_BINS + SIDE_FAR + SIDE_NEAR + 1) {
    _scratch.reserve(2 * BAND_BINS + 1);
    reset();
}

KeyingFinder::~KeyingFinder() = default;

void KeyingFinder::reset() {
    std::fill(_ring.begin(), _ring.end(), std::complex<float>());
    _pos = 0;
    _since = 0;
    _pushed = 0;
    _spectra = 0;
    std::fill(_average.begin(), _average.end(), 0.0);
    std::fill(_recent.begin(), _recent.end(), 0.0);
    std::fill(_z.begin(), _z.end(), 0.0);
    _best_offset_hz = 0.0;
    _best_z = 0.0;
    _best_recent_offset_hz = 0.0;
    _best_recent_z = 0.0;
}

void KeyingFinder::push(std::complex<float> z) {
    _ring[_pos] = z;
    _pos = (_pos + 1) % SIZE;
    // Wait for a full block past the front end's settling, or its start would look like keying.
    if (++_pushed < SIZE + SETTLE_SAMPLES || ++_since < HOP) {
        return;
    }
    _since = 0;
    _analyse();
}

void KeyingFinder::_analyse() {
    // The complex block's spectrum from two real transforms: X = FFT(re) + j FFT(im).
    for (std::size_t n = 0; n < SIZE; ++n) {
        _in[n] = _window[n] * static_cast<double>(_ring[(_pos + n) % SIZE].real());
    }
    _fft->forward(_in, _re);
    for (std::size_t n = 0; n < SIZE; ++n) {
        _in[n] = _window[n] * static_cast<double>(_ring[(_pos + n) % SIZE].imag());
    }
    _fft->forward(_in, _im);
    ++_spectra;
    const double rate = std::max(1.0 / _spectra, 1.0 / AVERAGE_SPECTRA);
    const double recent_rate = std::max(1.0 / _spectra, 1.0 / RECENT_SPECTRA);
    const std::complex<double> j(0.0, 1.0);
    const int reach = BAND_BINS + SIDE_FAR;
    for (int b = -reach; b <= reach; ++b) {
        const auto k = static_cast<std::size_t>(std::abs(b));
        const std::complex<double> x =
            b >= 0 ? _re[k] + j * _im[k] : std::conj(_re[k]) + j * std::conj(_im[k]);
        const auto i = static_cast<std::size_t>(b + reach);
        _average[i] += rate * (std::norm(x) - _average[i]);
        _recent[i] += recent_rate * (std::norm(x) - _recent[i]);
    }
    if (_spectra % 2 == 0 || _spectra < 8) {
        _rank(); // once a second is plenty for evidence averaged over sixteen
    }
}

void KeyingFinder::_rank() {
    if (_spectra < SETTLE_SPECTRA) {
        return;
    }
    std::fill(_z.begin(), _z.end(), -1e9);
    std::fill(_recent_z.begin(), _recent_z.end(), -1e9);
    const auto spectra = static_cast<double>(_spectra);
    _rank_in(_average, std::min(spectra, 2.0 * AVERAGE_SPECTRA - 1.0), _z);
    if (spectra > RECENT_SPECTRA) {
        _rank_in(_recent, 2.0 * RECENT_SPECTRA - 1.0, _recent_z);
        for (std::size_t i = 0; i < _z.size(); ++i) {
            _z[i] = std::max(_z[i], _recent_z[i]);
        }
    } else {
        _recent_z = _z;
    }
    _best_offset_hz = _best_of(_z, _best_z);
    _best_recent_offset_hz = _best_of(_recent_z, _best_recent_z);
}

// The most keyed candidate in `ranked` (its standing into `z`) and the carrier's frequency
// there: the strongest line near the bump's centre, interpolated.
double KeyingFinder::_best_of(const std::vector<double> &ranked, double &z) const {
    z = -1e9;
    int best = 0;
    for (int c = -SEARCH_BINS; c <= SEARCH_BINS; c += 2) {
        const double v = ranked[static_cast<std::size_t>(c + SEARCH_BINS)];
        if (v > z) {
            z = v;
            best = c;
        }
    }
    int line = best;
    for (int b = best - LINE_BINS; b <= best + LINE_BINS; ++b) {
        if (_power(b) > _power(line)) {
            line = b;
        }
    }
    const double left = _power(line - 1);
    const double centre = _power(line);
    const double right = _power(line + 1);
    const double curvature = left - 2.0 * centre + right;
    const double shift =
        curvature < 0.0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
    return (line + shift) * BIN_HZ;
}

void KeyingFinder::_rank_in(const std::vector<double> &average, double spectra,
                            std::vector<double> &ranked) {
    _scratch.clear();
    for (int b = -BAND_BINS; b <= BAND_BINS; ++b) {
        _scratch.push_back(_power(average, b));
    }
    const double floor = order_statistic(std::span(_scratch), BAND_BINS);
    if (!(floor > 0.0)) {
        return;
    }
    // The sides of every candidate are runs of SIDE_WIDTH bins: the left one of candidate c
    // starts at c - SIDE_FAR, the right one at c + SIDE_NEAR.
    constexpr int FIRST = -SEARCH_BINS - SIDE_FAR;
    const auto from = static_cast<std::size_t>(FIRST + BAND_BINS + SIDE_FAR);
    sliding_medians(std::span(average).subspan(from, _side_median.size() + SIDE_WIDTH - 1),
                    _side_median);
    const double unit = SCATTER / std::sqrt(spectra);
    // Candidates every other bin (about 1 Hz): the bump is far wider than that.
    for (int c = -SEARCH_BINS; c <= SEARCH_BINS; c += 2) {
        // Both sides must rise: a line or a keyed station beside the candidate lifts only one.
        const double left = _side_median[static_cast<std::size_t>(c - SIDE_FAR - FIRST)];
        const double right = _side_median[static_cast<std::size_t>(c + SIDE_NEAR - FIRST)];
        const double sides = std::min(left, right);
        double line = 0.0;
        for (int b = c - LINE_BINS; b <= c + LINE_BINS; ++b) {
            line = std::max(line, _power(average, b));
        }
        if (!(line >= LINE_OVER_SIDES * sides)) {
            continue;
        }
        const double z = (sides / floor - 1.0) / unit;
        for (int k = c; k <= std::min(c + 1, SEARCH_BINS); ++k) {
            double &kept = ranked[static_cast<std::size_t>(k + SEARCH_BINS)];
            kept = std::max(kept, z);
        }
    }
}

double KeyingFinder::z_at(double offset_hz) const noexcept {
    const int c =
        std::clamp(static_cast<int>(std::lround(offset_hz / BIN_HZ)), -SEARCH_BINS, SEARCH_BINS);
    return _z[static_cast<std::size_t>(c + SEARCH_BINS)];
}

double KeyingFinder::recent_z_at(double offset_hz) const noexcept {
    const int c =
        std::clamp(static_cast<int>(std::lround(offset_hz / BIN_HZ)), -SEARCH_BINS, SEARCH_BINS);
    return _recent_z[static_cast<std::size_t>(c + SEARCH_BINS)];
}

double refine_offset(std::span<const std::complex<float>> y, std::span<const char> marked,
                     double step_rate_hz, double span_hz, RealFft &fft) {
    const std::size_t n = fft.size();
    const std::size_t used = std::min({y.size(), marked.size(), n});
    std::vector<double> in(n, 0.0);
    std::vector<std::complex<double>> re(fft.bins());
    std::vector<std::complex<double>> im(fft.bins());
    // Spectrum of y gated by `want`, as the complex DFT over all n bins.
    auto gated_spectrum = [&](bool want, double &count) {
        count = 0.0;
        for (std::size_t k = 0; k < used; ++k) {
            const bool on = (marked[k] != 0) == want;
            in[k] = on ? static_cast<double>(y[k].real()) : 0.0;
            count += on ? 1.0 : 0.0;
        }
        fft.forward(in, re);
        for (std::size_t k = 0; k < used; ++k) {
            in[k] = (marked[k] != 0) == want ? static_cast<double>(y[k].imag()) : 0.0;
        }
        fft.forward(in, im);
        std::vector<std::complex<double>> z(n);
        const std::complex<double> j(0.0, 1.0);
        for (std::size_t k = 0; k < fft.bins(); ++k) {
            z[k] = re[k] + j * im[k];
            if (k > 0 && k < n - k) {
                z[n - k] = std::conj(re[k]) + j * std::conj(im[k]);
            }
        }
        return z;
    };
    double marks = 0.0;
    double gaps = 0.0;
    const std::vector<std::complex<double>> zm = gated_spectrum(true, marks);
    const std::vector<std::complex<double>> zs = gated_spectrum(false, gaps);
    if (marks < 16.0 || gaps < 16.0) {
        return 0.0;
    }
    const double bin_hz = step_rate_hz / static_cast<double>(n);
    const auto reach = static_cast<long>(span_hz / bin_hz);
    auto score = [&](long k) {
        const std::size_t i =
            static_cast<std::size_t>((k + static_cast<long>(n)) % static_cast<long>(n));
        return std::norm(zm[i]) / (marks * marks) - std::norm(zs[i]) / (gaps * gaps);
    };
    long best = 0;
    double best_score = score(0);
    for (long k = -reach; k <= reach; ++k) {
        const double s = score(k);
        if (s > best_score) {
            best_score = s;
            best = k;
        }
    }
    if (!(best_score > 0.0)) {
        return 0.0;
    }
    const double left = score(best - 1);
    const double right = score(best + 1);
    const double curvature = left - 2.0 * best_score + right;
    const double shift =
        curvature < 0.0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
    return (static_cast<double>(best) + shift) * bin_hz;
}

} // namespace telmir
