#pragma once

#include "telmir/core/decode/precise/grid.hpp"
#include "telmir/core/decode/precise/steps.hpp"
#include "telmir/core/decode/precise/timing.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace telmir {

// A keying machine changes the key only on a grid of dot units; a hand keeps to none. This
// holds the grid the keying is judged to keep to, if any, from two kinds of evidence: the key
// changes the sequence decoder places (fitted by least squares; they guide it from the first
// seconds), and every few seconds the in-phase evidence of the last fifteen (SlotGrid, which
// works far deeper in the noise and alone decides whether the keying is a machine's). While a
// grid is held segment ends on it are preferred, and it proposes its unit to the sender's
// timing, which its owner takes (take_proposed_unit).
class KeyingGrid {
public:
    KeyingGrid();

    // Forgets the key changes and the judgement of the evidence (a fresh decoding from
    // `first_step`); the grid held so far stays until they show otherwise.
    void restart(std::int64_t first_step);
    // A key change the sequence decoder placed at step `at` (`rising`: the key went down),
    // placed more exactly on the evidence of the steps scored so far.
    void record_edge(const StepRing &steps, std::int64_t at, bool rising, std::int64_t scored,
                     const TimingModel &timing);
    // Searches the evidence for a grid (or follows the one held) when it is due; `sigma` is
    // one step's noise.
    void check(const StepRing &steps, std::int64_t scored, double sigma, const TimingModel &timing);
    // The dot unit (seconds) the grid taken on or held by the last record_edge() or check()
    // proposes to the sender's timing, once; none when it proposed nothing.
    std::optional<double> take_proposed_unit() noexcept {
        const std::optional<double> unit = _proposed_unit_s;
        _proposed_unit_s.reset();
        return unit;
    }
    // The grid of the latest steps searched at all speeds within reach of `dot_s`, for
    // choosing the speed; empty if none stands out like a machine's.
    SlotGrid machine_unit(const StepRing &steps, std::int64_t scored, double sigma, double dot_s);

    // Log-prior of a segment ending with step k.
    double boundary_prior(std::int64_t k, const TimingModel &timing) const noexcept;
    // Whether a grid is held, and whether the evidence itself shows it (a machine's keying).
    bool held() const noexcept { return _grid; }
    bool from_evidence() const noexcept { return _energy_grid; }
    bool machine() const noexcept { return _grid && _energy_grid; }
    double period() const noexcept { return _grid_period; } // steps
    // The unit boundary nearest a step position.
    double on_grid(double position) const noexcept {
        return _grid_phase + std::round((position - _grid_phase) / _grid_period) * _grid_period;
    }

private:
    void _fit_edges(const TimingModel &timing);
    double _edge_scatter(double period, double phase);
    double _slip(double period);
    void _fill_prefix(const StepRing &steps, std::int64_t a, std::int64_t scored);
    bool _stands(const SlotGrid &fit, bool held) const noexcept;
    SlotGrid _hold(double noise) const;
    SlotGrid _find(double noise, const TimingModel &timing);

    std::vector<double> _edges; // recent key changes, in steps
    std::vector<double> _rises; // the recent key-down changes among them
    std::optional<double> _proposed_unit_s;
    bool _grid = false;
    double _grid_phase = 0.0;  // steps
    double _grid_period = 0.0; // steps
    bool _energy_grid = false; // the grid comes from the evidence, not from key changes
    bool _grid_judged = false; // the evidence has been searched for a grid since the restart
    std::int64_t _grid_checked = 0;
    int _grid_misses = 0;
    std::vector<double> _prefix;
    std::vector<double> _scratch;
};

} // namespace telmir
