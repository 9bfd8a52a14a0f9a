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

} // namespace

void PhaseTracker::track(StepRing &steps, std::int64_t k, std::int64_t last_sliced, double sigma) {
    const std::int64_t last = last_sliced;
    std::int64_t a = std::max(steps.first(), k - BACK);
    std::int64_t b = std::min(last, k + AHEAD);
    const auto marked = steps.window(a, b, &Step::sum_marked);
    const double n_marked = steps.window(a, b, &Step::count_marked);
    b = std::min(last - EDGE, k + AHEAD);
    const auto unmarked = steps.window(a, b, &Step::sum_unmarked);
    const double n_unmarked = steps.window(a, b, &Step::count_unmarked);
    // Without enough rough marks (a fade, the slicer's levels lagging behind), the steps
    // weighted by their own energy stand in: key-down steps dominate them.
    std::complex<double> carrier =
        n_marked >= MIN_MARKED ? marked / n_marked
                               : steps.window(a, b, &Step::sum_weighted) /
                                     std::max(steps.window(a, b, &Step::sum_energy), 1e-300);
    if (n_unmarked >= MIN_MARKED) {
        carrier -= unmarked / n_unmarked;
    }
    const double size = std::abs(carrier);
    const std::complex<double> phase = size > 0.0 ? carrier / size : _phase;
    _phase = phase;
    Step &s = steps[k];
    const std::complex<double> v = std::complex<double>(s.y) * std::conj(phase);
    s.x = static_cast<float>(v.real());
    s.q = static_cast<float>(v.imag());
    const bool clean = sigma <= 0.0 || std::abs(v.imag()) <= IMPULSE_Q * sigma;
    const Step *before = steps.before(k);
    s.sum_x = (before ? before->sum_x : 0.0) + (clean ? v.real() : 0.0);
    s.sum_x2 = (before ? before->sum_x2 : 0.0) + (clean ? v.real() * v.real() : 0.0);
    s.sum_q2 = (before ? before->sum_q2 : 0.0) + (clean ? v.imag() * v.imag() : 0.0);
    s.count_clean = (before ? before->count_clean : 0.0) + (clean ? 1.0 : 0.0);
}

} // namespace telmir
