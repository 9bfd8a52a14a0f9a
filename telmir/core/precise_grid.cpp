#include "telmir/core/precise_grid.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

constexpr double PHASE_STEP = 0.5; // steps between the alignments tried

// Sum at a fractional step position, between the whole-step prefix sums.
double at(std::span<const double> prefix, double position) {
    const double last = static_cast<double>(prefix.size() - 1);
    const double p = std::clamp(position, 0.0, last);
    const auto i = static_cast<std::size_t>(p);
    if (i + 1 >= prefix.size()) {
        return prefix.back();
    }
    const double f = p - static_cast<double>(i);
    return prefix[i] + f * (prefix[i + 1] - prefix[i]);
}

// Mean squared unit sum over the whole units of the span, starting at `phase`.
double energy(std::span<const double> prefix, double period, double phase, int &units) {
    const double last = static_cast<double>(prefix.size() - 1);
    double sum = 0.0;
    units = 0;
    double previous = at(prefix, phase);
    for (double end = phase + period; end <= last; end += period) {
        const double next = at(prefix, end);
        sum += (next - previous) * (next - previous);
        previous = next;
        ++units;
    }
    return units > 0 ? sum / units : 0.0;
}

} // namespace

SlotGrid fit_slot_grid(std::span<const double> prefix, double noise, double period_guess,
                       double range, int periods) {
    SlotGrid best;
    if (prefix.size() < 2 || !(period_guess > 1.0) || !(noise > 0.0)) {
        return best;
    }
    double best_energy = -1e300;
    for (int p = 0; p < periods; ++p) {
        const double share = periods > 1 ? static_cast<double>(p) / (periods - 1) : 0.5;
        const double period = period_guess * (1.0 - range + 2.0 * range * share);
        double high = -1.0;
        double low = 1e300;
        double high_phase = 0.0;
        int units = 0;
        for (double phase = 0.0; phase < period; phase += PHASE_STEP) {
            const double e = energy(prefix, period, phase, units);
            if (e > high) {
                high = e;
                high_phase = phase;
            }
            low = std::min(low, e);
        }
        // Longer units hold more energy in any case: periods compare by the signal's energy
        // per unit length squared, which the right grid maximises.
        const double score = (high - noise * period) / (period * period);
        if (score > best_energy && units > 0) {
            best_energy = score;
            best.period = period;
            best.phase = high_phase;
            // The mean of squared unit sums scatters by about sqrt(2 / units) of the noise
            // power of a unit where there is no signal.
            const double spread = noise * period * std::sqrt(2.0 / units);
            best.contrast = (high - low) / spread;
            const double signal = high - noise * period;
            best.sharpness = signal > 0.0 ? (high - low) / signal : 0.0;
        }
    }
    return best;
}

} // namespace telmir
