#pragma once

// The precise decoder's complex baseband round the receive frequency, and the steps its
// detector judges: every length in steps and every step's duration follow from these two.

namespace telmir {

// Baseband samples a second (the front end decimates 48 kHz by 96).
inline constexpr int BASEBAND_RATE_HZ = 500;
// Baseband samples summed into one step: shorter than the shortest dot the decoder reads
// (48 WPM, 25 ms), long enough that a dot's steps are few.
inline constexpr int STEP_SAMPLES = 4;
inline constexpr double STEP_S = static_cast<double>(STEP_SAMPLES) / BASEBAND_RATE_HZ;

} // namespace telmir
