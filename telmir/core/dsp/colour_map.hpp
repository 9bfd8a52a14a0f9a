// The waterfall's colour map.
#pragma once

#include <array>
#include <cstdint>

namespace telmir {

// The viridis colour map in 256 steps as 0xRRGGBB: perceptually uniform (equal steps of value
// look like equal steps of colour), lightness rising monotonically from dark blue-violet to
// yellow, and readable with the common colour-vision deficiencies and in grey.
extern const std::array<std::uint32_t, 256> VIRIDIS;

} // namespace telmir
