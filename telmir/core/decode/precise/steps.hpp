#pragma once

#include "telmir/core/base/zeroed_allocator.hpp"
#include "telmir/core/decode/precise/baseband.hpp"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telmir {

// What the detector knows of one 8 ms step. The stages fill it in turn: the mixer its sum, the
// slicer its rough decision, the phase tracker its in-phase and quadrature parts, the scorer its
// evidence. Each stage also keeps prefix sums, so any window's total is a difference of two.
// Every member starts at zero, so that zero bytes are an empty step (the ring's storage).
struct Step {
    std::complex<float> y;           // carrier-centred sum over the step
    float offset_hz = 0.0F;          // the carrier offset it was mixed at
    float power = 0.0F;              // slicer's matched-window power
    char marked = 0;                 // slicer's rough decision
    char deep = 0;                   // well inside a rough gap
    float x = 0.0F;                  // in-phase part after hum removal
    float q = 0.0F;                  // quadrature part
    float llr = 0.0F;                // key down against key up
    float lin = 0.0F;                // the same, linear in the step (for whole slots)
    double sum_lin = 0.0;            // prefix sum of lin
    std::complex<double> sum_marked; // prefix sums for the windowed averages
    std::complex<double> sum_unmarked;
    std::complex<double> sum_weighted; // steps weighted by their energy
    // Products of marked steps with the marked step LAG before (their turn tells the carrier's
    // offset), and their sizes.
    std::complex<double> sum_lag;
    double sum_lag_size = 0.0;
    std::complex<double> sum_long_lag; // the same LONG_LAG apart: finer, but ambiguous sooner
    double sum_long_lag_size = 0.0;
    double sum_energy = 0.0;
    double count_marked = 0.0;
    double sum_marked_at = 0.0; // of the marked steps' numbers (their centre in time)
    double count_unmarked = 0.0;
    double sum_x = 0.0;
    double sum_x2 = 0.0;
    double sum_q2 = 0.0;
    double count_clean = 0.0;
};

// The steps since the detector last started over, numbered from the stream's start, in a ring
// long enough for the kept baseband and the sequence decoder's hold-back.
class StepRing {
public:
    static constexpr double STEP_S = telmir::STEP_S;
    static constexpr std::size_t CAPACITY = 8192;

    StepRing() : _steps(CAPACITY) {}

    // Starts over at step `first`, with nothing made yet.
    void restart(std::int64_t first) noexcept { _first = _end = first; }
    std::int64_t first() const noexcept { return _first; }
    // The next step to be made.
    std::int64_t end() const noexcept { return _end; }
    // Makes the next step, from its sum alone (mixed at `offset_hz`).
    void append(std::complex<float> y, double offset_hz = 0.0) noexcept {
        Step &s = (*this)[_end++];
        s = Step{};
        s.y = y;
        s.offset_hz = static_cast<float>(offset_hz);
    }

    Step &operator[](std::int64_t k) noexcept { return _steps[_slot(k)]; }
    const Step &operator[](std::int64_t k) const noexcept { return _steps[_slot(k)]; }
    // The step before k, or null for the first.
    const Step *before(std::int64_t k) const noexcept {
        return k > _first ? &(*this)[k - 1] : nullptr;
    }

    // Total over steps a..b of a prefix-summed member.
    template <class T> T window(std::int64_t a, std::int64_t b, T Step::*sum) const noexcept {
        const T upper = (*this)[b].*sum;
        return a - 1 >= _first ? upper - (*this)[a - 1].*sum : upper;
    }

private:
    static std::size_t _slot(std::int64_t k) noexcept {
        return static_cast<std::size_t>(k % static_cast<std::int64_t>(CAPACITY));
    }

    std::vector<Step, ZeroedAllocator<Step>> _steps;
    std::int64_t _first = 0;
    std::int64_t _end = 0;
};

} // namespace telmir
