#include "telmir/core/decode/precise/grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace telmir {

namespace {

constexpr double PHASE_STEP = 0.5; // steps between the alignments tried
constexpr std::size_t COARSE_STEPS = 600;
constexpr double COARSE_RATIO = 1.015;
constexpr double COARSE_PHASES = 6.0;
// A multiple of the grid whose score is this close is the true unit (its own multiples keep
// well under three quarters).
constexpr double SAME_SCORE = 0.9;

// Sum at a fractional step position within [0, size - 1], between the whole-step sums. The
// position is never negative, so it goes through a signed integer: one instruction each way,
// where an unsigned one costs a branch and several (this runs millions of times a second).
double at(std::span<const double> prefix, double position) {
    const auto whole = static_cast<std::int64_t>(position);
    const auto i = static_cast<std::size_t>(whole);
    if (i + 1 >= prefix.size()) {
        return prefix.back();
    }
    const double f = position - static_cast<double>(whole);
    return prefix[i] + f * (prefix[i + 1] - prefix[i]);
}

// The running sum of squared unit sums of one alignment, unit by unit.
struct Units {
    double previous = 0.0; // the prefix sum at the last unit boundary passed
    double end = 0.0;      // where the next unit ends
    double sum = 0.0;
    int count = 0;

    Units(std::span<const double> prefix, double period, double phase, double last)
        : previous(at(prefix, std::min(phase, last))), end(phase + period) {}

    // Short of the last position a unit's end lies between two whole-step sums, so the sum
    // there needs no bounds check.
    void take(const double *p, double period) noexcept {
        const auto whole = static_cast<std::int64_t>(end);
        const auto i = static_cast<std::size_t>(whole);
        const double next = p[i] + (end - static_cast<double>(whole)) * (p[i + 1] - p[i]);
        sum += (next - previous) * (next - previous);
        previous = next;
        ++count;
        end += period;
    }

    // The rest of the span's whole units; one ending exactly on the last position takes the
    // last sum. Returns the mean squared unit sum.
    double finish(std::span<const double> prefix, double period, double last) noexcept {
        while (end < last) {
            take(prefix.data(), period);
        }
        if (end == last) {
            const double next = prefix.back();
            sum += (next - previous) * (next - previous);
            ++count;
        }
        return count > 0 ? sum / count : 0.0;
    }
};

// Mean squared unit sums over the whole units of the span for two alignments (0 <= phase <
// later) at once: each is one chain of dependent additions, and two stepped together overlap.
// While the later one is short of the end so is the earlier (adding the same period keeps
// the order). `units` counts the later one's.
std::pair<double, double> energies(std::span<const double> prefix, double period, double phase,
                                   double later, int &units) {
    const double last = static_cast<double>(prefix.size() - 1);
    Units a(prefix, period, phase, last);
    Units b(prefix, period, later, last);
    while (b.end < last) {
        a.take(prefix.data(), period);
        b.take(prefix.data(), period);
    }
    const double ea = a.finish(prefix, period, last);
    const double eb = b.finish(prefix, period, last);
    units = b.count;
    return {ea, eb};
}

// The same for one alignment.
double energy(std::span<const double> prefix, double period, double phase, int &units) {
    const double last = static_cast<double>(prefix.size() - 1);
    Units a(prefix, period, phase, last);
    const double e = a.finish(prefix, period, last);
    units = a.count;
    return e;
}

// One period at every alignment `phase_step` apart: the best alignment and how it stands out.
SlotGrid try_period(std::span<const double> prefix, double noise, double period,
                    double phase_step) {
    SlotGrid grid;
    double high = -1.0;
    double low = 1e300;
    int units = 0;
    auto judge = [&](double phase, double e) {
        if (e > high) {
            high = e;
            grid.phase = phase;
        }
        low = std::min(low, e);
    };
    for (double phase = 0.0; phase < period; phase += phase_step) {
        const double later = phase + phase_step;
        if (later < period) {
            const auto [e, f] = energies(prefix, period, phase, later, units);
            judge(phase, e);
            judge(later, f);
            phase = later;
        } else {
            judge(phase, energy(prefix, period, phase, units));
        }
    }
    if (units == 0) {
        grid.score = -1e300;
        return grid;
    }
    grid.period = period;
    // Longer units hold more energy in any case: periods compare by the signal's energy per
    // unit length squared, which the right grid maximises (and its fractions match).
    const double signal = high - noise * period;
    grid.score = signal / (period * period);
    // The mean of squared unit sums scatters by about sqrt(2 / units) of the noise power of a
    // unit where there is no signal.
    grid.contrast = (high - low) / (noise * period * std::sqrt(2.0 / units));
    grid.sharpness = signal > 0.0 ? (high - low) / signal : 0.0;
    return grid;
}

bool usable(std::span<const double> prefix, double noise, double period) {
    return prefix.size() >= 2 && period > 1.0 && noise > 0.0;
}

} // namespace

namespace {

SlotGrid scan(std::span<const double> prefix, double noise, double period_guess, double range,
              int periods, double phase_step) {
    SlotGrid best;
    if (!usable(prefix, noise, period_guess)) {
        return best;
    }
    best.score = -1e300;
    for (int p = 0; p < periods; ++p) {
        const double share = periods > 1 ? static_cast<double>(p) / (periods - 1) : 0.5;
        const double period = period_guess * (1.0 - range + 2.0 * range * share);
        const SlotGrid grid = try_period(prefix, noise, period, phase_step);
        if (grid.score > best.score) {
            best = grid;
        }
    }
    return best.period > 0.0 ? best : SlotGrid{};
}

} // namespace

SlotGrid fit_slot_grid(std::span<const double> prefix, double noise, double period_guess,
                       double range, int periods) {
    return scan(prefix, noise, period_guess, range, periods, PHASE_STEP);
}

SlotGrid near_slot_grid(std::span<const double> prefix, double noise, double period_guess) {
    // Periods 0.5 % apart, then 0.1 % apart round the best.
    const SlotGrid grid = scan(prefix, noise, period_guess, 0.2, 81, PHASE_STEP);
    return settle_unit(prefix, noise, scan(prefix, noise, grid.period, 0.004, 9, PHASE_STEP));
}

SlotGrid search_slot_grid(std::span<const double> prefix, double noise, double low_period,
                          double high_period) {
    if (!usable(prefix, noise, low_period) || !(high_period >= low_period)) {
        return {};
    }
    // Coarse: periods 1.5 % apart, each aligned on its own in stretches of a few seconds (over
    // which a period that far off keeps its alignment), their scores added.
    double best_period = 0.0;
    double best_score = -1e300;
    for (double period = low_period; period <= high_period; period *= COARSE_RATIO) {
        double score = 0.0;
        for (std::size_t a = 0; a + COARSE_STEPS < prefix.size(); a += COARSE_STEPS) {
            score += try_period(prefix.subspan(a, COARSE_STEPS + 1), noise, period,
                                period / COARSE_PHASES)
                         .score;
        }
        if (score > best_score) {
            best_score = score;
            best_period = period;
        }
    }
    if (best_period <= 0.0) {
        return {};
    }
    SlotGrid best;
    best = fit_slot_grid(prefix, noise, best_period, 0.02, 21);
    best = fit_slot_grid(prefix, noise, best.period, 0.004, 9);
    return settle_unit(prefix, noise, best);
}

SlotGrid settle_unit(std::span<const double> prefix, double noise, SlotGrid grid) {
    if (grid.period <= 0.0) {
        return grid;
    }
    // A grid of two or three units explains the evidence clearly worse than the unit itself...
    for (double fraction : {2.0, 3.0}) {
        const SlotGrid shorter = fit_slot_grid(prefix, noise, grid.period / fraction, 0.004, 5);
        if (shorter.period > 0.0 && shorter.score * SAME_SCORE >= grid.score) {
            grid = shorter;
            break;
        }
    }
    // ...while a grid of half or a third of the unit explains it as well: every key change lies
    // on it too. The longest grid that does is the unit.
    for (int pass = 0; pass < 2; ++pass) {
        for (double multiple : {2.0, 3.0}) {
            const SlotGrid longer = fit_slot_grid(prefix, noise, multiple * grid.period, 0.004, 5);
            if (longer.period > 0.0 && longer.score >= SAME_SCORE * grid.score) {
                grid = longer;
                break;
            }
        }
    }
    return grid;
}

} // namespace telmir
