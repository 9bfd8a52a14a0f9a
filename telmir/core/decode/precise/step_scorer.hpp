#pragma once

#include "telmir/core/decode/precise/steps.hpp"
#include "telmir/core/decode/precise/timing.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace telmir {

// Noise and levels of the in-phase steps round a step.
struct StepLevel {
    double sigma = 0.0; // one step's noise, from the quadrature part
    double level = 0.0; // the mark's in-phase level above the key-up level
    double sure = 0.0;  // how many spreads the keying's excess variance stands above noise
};

// Judges each tracked step: the noise from the quadrature part (which holds no signal) and the
// mark level from the moments of the in-phase part about the key-up level, so neither needs
// decisions; a fade or the end of a transmission lowers the level instead of inventing marks.
// Each step gets the log-likelihood ratio of key down against key up under a noise model with
// a heavy tail, and the same linear in the step for summing over whole slots.
class StepScorer {
public:
    // Steps after the one scored that its levels draw on.
    static constexpr std::int64_t AHEAD = 40;

    StepScorer();

    // Forgets the levels; the share of time keyed, learnt from the sender, stays.
    void restart(const StepRing &steps);
    // Whether no level has been learnt since the restart.
    bool fresh() const noexcept { return _levels.empty(); }
    // Learns the level the steps tracked so far reach, before the first is judged.
    void warm_up(const StepRing &steps, std::int64_t tracked);
    // Scores step k (steps tracked up to `tracked` - 1): writes its evidence and returns the
    // log-likelihood ratio.
    double score(StepRing &steps, std::int64_t k, std::int64_t tracked);
    // Learns how much of the time the key is down from a decided segment.
    void learn(const Segment &segment, const TimingModel &timing);

    // One step's noise as last measured; 0 while unknown.
    double sigma() const noexcept { return _sigma; }
    // The level the marks have had lately, in one step's noise; 0 while unknown.
    double strength() const noexcept { return _sigma > 0.0 ? _level_ref / _sigma : 0.0; }

    // Noise and levels over steps a..b; none where too few steps are clean.
    std::optional<StepLevel> level_over(const StepRing &steps, std::int64_t a,
                                        std::int64_t b) const;

private:
    std::optional<StepLevel> _local_level(const StepRing &steps, std::int64_t k,
                                          std::int64_t tracked) const;
    // The level step k is judged at: the short window's, or over a weak stretch the long one's
    // unless the signal fades.
    StepLevel _judged_level(const StepRing &steps, std::int64_t k, std::int64_t tracked,
                            const StepLevel &local);
    // Learns whether the signal fades from the short window's level against the long one's.
    void _follow_fading(const StepLevel &local, const StepLevel &steady);
    void _remember_level(double level);
    void _update_space_level(const StepRing &steps, std::int64_t k, std::int64_t tracked);

    double _sigma = 0.0;
    double _space_level = 0.0;   // in-phase level with the key up
    std::vector<double> _levels; // recent local mark levels
    double _level_ref = 0.0;
    // Mean square of the short window's level off the long one's, in the short one's scatter:
    // about 1 on a steady signal, several in a fade.
    double _disagreement = 1.0;
    std::int64_t _checked_at = std::numeric_limits<std::int64_t>::max();
    std::int64_t _space_at = 0;
    double _mark_fraction = 0.45;
    std::vector<double> _scratch;
};

// In-phase variance beyond the noise (quadrature) variance over steps a..b, in its scatter:
// keying shows there, a steady line at the carrier's frequency (which moves the mean) does not.
double keying_z(const StepRing &steps, std::int64_t a, std::int64_t b);

} // namespace telmir
