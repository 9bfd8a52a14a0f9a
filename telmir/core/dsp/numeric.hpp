#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace telmir {

// Percentile (0..100) with linear interpolation between order statistics: position
// percent/100 * (n - 1) in the ascending order, interpolated between its two neighbours.
// Reorders `values` (one selection, no full sort). NaN sorts above every number.
// Throws std::invalid_argument on an empty span.
double percentile_in_place(std::span<double> values, double percent);
// Same on a copy of the values.
double percentile(std::span<const double> values, double percent);

// Median of the seven values values[k-3] .. values[k+3] for every k, indices outside the span
// replaced by the nearest edge index. `out` must have values.size() elements and must not
// alias `values`.
void running_median7(std::span<const double> values, std::span<double> out) noexcept;

// Symmetric Hann window: 0.5 - 0.5 cos(2 pi n / (N - 1)); both ends are 0. N = 1 gives {1}.
std::vector<double> hann_symmetric(std::size_t n);
// Periodic Hann window: 0.5 - 0.5 cos(2 pi n / N), the first N points of the symmetric
// window of length N + 1. N = 1 gives {1}.
std::vector<double> hann_periodic(std::size_t n);

// Nearest integer, halves to even (2.5 -> 2, 3.5 -> 4).
double round_half_even(double x) noexcept;

} // namespace telmir
