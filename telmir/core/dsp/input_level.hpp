// The level of the raw input as the level display shows it.
#pragma once

#include <span>

namespace telmir {

struct InputLevel {
    double dbfs = -200.0; // of the block's largest magnitude; -200 dBFS for digital silence
    bool clipped = false; // that magnitude above 0.98
};

// Measured on the block as it came in, before any gain.
InputLevel input_level(std::span<const float> block) noexcept;

} // namespace telmir
