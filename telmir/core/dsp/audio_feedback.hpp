#pragma once

#include "telmir/core/dsp/processor.hpp"

#include <vector>

namespace telmir {

// The output check sound's amplitude.
inline constexpr double CHIME_AMPLITUDE = 0.22;

// The output check sound: 880 Hz for 0.09 s, then 1320 Hz for 0.15 s, amplitude 0.22, each
// note faded in and out over 8 ms so it starts and ends at exact zero (11 520 samples at
// 48 kHz). Throws std::invalid_argument when `rate` is not positive.
std::vector<float> output_chime(int rate = RATE);

} // namespace telmir
