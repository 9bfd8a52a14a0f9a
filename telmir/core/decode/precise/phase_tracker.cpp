#include "telmir/core/decode/precise/phase_tracker.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

// The window spans 1.6 s: in weak signals the rough marks it averages are few and partly
// noise, and the phase they give scatters enough to cost the steps' evidence, while the carrier's
// frequency (followed to a fraction of a hertz) turns its phase little over that time.
constexpr std::int64_t BACK = 120;
constexpr double MIN_MARKED = 8.0; // rough marks (and gaps) needed to trust their averages
constexpr std::int64_t EDGE = 2;   // steps after the last sliced whose gaps are not yet judged
constexpr double IMPULSE_Q = 4.5;  // quadrature beyond this many sigmas: not a clean step
// A receiver's tone wanders by a hertz within seconds (its oscillators, the path's Doppler),
// which turns the phase by radians over the long window. The phase of n marked steps of power
// snr over noise scatters by 1 / sqrt(2 n snr) radians; with about 45 % of the time keyed, a
// window of SHORT_STEPS / snr steps either side keeps that within 0.05 rad (never shorter than
// MIN_HALF). A signal that strong (a step's mark power SHORT_FROM_SNR times one component's
// noise, about +3.5 dB in 220 Hz) is read on the short window: it loses nothing there where the
// tone is steady, and follows it where it wanders. A weaker one needs the long window's marks.
constexpr double SHORT_STEPS = 222.0;
constexpr std::int64_t MIN_HALF = 12;
constexpr double SHORT_FROM_SNR = 8.0;

// The carrier's phasor from the marked steps a..b (or, with too few, from all steps weighted by
// their energy, which key-down steps dominate), less a hum line measured apart.
std::complex<double> carrier_over(const StepRing &steps, std::int64_t a, std::int64_t b,
                                  std::int64_t b_marked, std::complex<double> hum) {
    const double n_marked = steps.window(a, b_marked, &Step::count_marked);
    const std::complex<double> carrier =
        n_marked >= MIN_MARKED ? steps.window(a, b_marked, &Step::sum_marked) / n_marked
                               : steps.window(a, b, &Step::sum_weighted) /
                                     std::max(steps.window(a, b, &Step::sum_energy), 1e-300);
    return carrier - hum;
}

} // namespace

void PhaseTracker::track(StepRing &steps, std::int64_t k, std::int64_t last_sliced, double sigma,
                         double step_snr) {
    const std::int64_t last = last_sliced;
    const std::int64_t a = std::max(steps.first(), k - BACK);
    const std::int64_t b = std::min(last - EDGE, k + AHEAD);
    const std::int64_t b_marked = std::min(last, k + AHEAD);
    const double n_unmarked = steps.window(a, b, &Step::count_unmarked);
    const std::complex<double> hum =
        n_unmarked >= MIN_MARKED ? steps.window(a, b, &Step::sum_unmarked) / n_unmarked : 0.0;
    std::complex<double> carrier = carrier_over(steps, a, b, b_marked, hum);
    if (step_snr > 0.0 && step_snr >= SHORT_FROM_SNR) {
        const auto half = std::clamp(static_cast<std::int64_t>(SHORT_STEPS / step_snr), MIN_HALF,
                                     std::min(BACK, AHEAD));
        const std::int64_t sa = std::max(steps.first(), k - half);
        const std::int64_t sb = std::min(last - EDGE, k + half);
        carrier = carrier_over(steps, sa, sb, std::min(last, k + half), hum);
    }
    const double size = std::abs(carrier);
    const std::complex<double> phase = size > 0.0 ? carrier / size : _phase;
    _phase = phase;
    Step &s = steps[k];
    const std::complex<double> v = std::complex<double>(s.y) * std::conj(phase);
    s.x = static_cast<float>(v.real());
    s.q = static_cast<float>(v.imag());
    // A step of digital silence (an unconnected input, a muted mixer) holds neither signal nor
    // noise: counted among the clean ones, it made the noise of the steps after it look small,
    // and the noise's first steps a mark.
    const bool silent = s.y == std::complex<float>(0.0F, 0.0F);
    const bool clean = !silent && (sigma <= 0.0 || std::abs(v.imag()) <= IMPULSE_Q * sigma);
    const Step *before = steps.before(k);
    s.sum_x = (before ? before->sum_x : 0.0) + (clean ? v.real() : 0.0);
    s.sum_x2 = (before ? before->sum_x2 : 0.0) + (clean ? v.real() * v.real() : 0.0);
    s.sum_q2 = (before ? before->sum_q2 : 0.0) + (clean ? v.imag() * v.imag() : 0.0);
    s.count_clean = (before ? before->count_clean : 0.0) + (clean ? 1.0 : 0.0);
}

} // namespace telmir
