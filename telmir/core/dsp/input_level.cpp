#include "telmir/core/dsp/input_level.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

constexpr double LEVEL_FLOOR = 1e-10; // -200 dBFS
constexpr float CLIP_LEVEL = 0.98f;   // compared in sample precision: a sample of 0.98 is no clip

} // namespace

InputLevel input_level(std::span<const float> block) noexcept {
    float peak = 0.0f;
    for (const float x : block) {
        peak = std::max(peak, std::fabs(x));
    }
    return {20.0 * std::log10(std::max(static_cast<double>(peak), LEVEL_FLOOR)), peak > CLIP_LEVEL};
}

} // namespace telmir
