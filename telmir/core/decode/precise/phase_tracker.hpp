#pragma once

#include "telmir/core/decode/precise/steps.hpp"

#include <complex>
#include <cstdint>

namespace telmir {

// The carrier's phase round each step, from the roughly marked steps within 1.6 s minus the
// surely unmarked ones (so a steady hum at the carrier drops out), or within a shorter window
// for a strong carrier, whose phase may wander. Each step is turned onto it: its in-phase
// part holds the signal, its quadrature part only noise.
class PhaseTracker {
public:
    // Steps after the one tracked that its phase draws on.
    static constexpr std::int64_t AHEAD = 80;

    // Turns step k, with the steps sliced up to `last_sliced`; `sigma` is one step's noise (0
    // while unknown), beyond which a quadrature part marks an impulse, not a clean step.
    // `step_snr` (a mark's power over one component's noise, 0 if unknown) shortens the window
    // where fewer marked steps give the phase closely enough.
    void track(StepRing &steps, std::int64_t k, std::int64_t last_sliced, double sigma,
               double step_snr = 0.0);

private:
    std::complex<double> _phase = 1.0; // the carrier's, last known
};

} // namespace telmir
