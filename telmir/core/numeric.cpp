/*
 * Computes interpolated percentiles, a seven-point running median, Hann windows and rounding with
 * ties to even, all without shared state. percentile works on a copy, while percentile_in_place
 * reorders the caller's values. Both Hann windows use one formula and differ only in its period.
 */
#include "telmir/core/numeric.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace telmir {

double percentile_in_place(std::span<double> values, double percent) {
    if (values.empty()) {
        throw std::invalid_argument("Percentile of an empty set");
    }
    // The negated form also rejects a NaN percent, which fails both comparisons.
    if (!(percent >= 0.0 && percent <= 100.0)) {
        throw std::invalid_argument("Percentile must lie between 0 and 100");
    }
    // NaN goes to the top so that the selection below sees a strict weak order.
    const auto numbers_end =
        std::partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
    // The size includes NaN values. For 10, 20, 30, 40 at 25 percent the position is 0.75, so the
    // result is 10 + 0.75 * 10 = 17.5.
    const double position = percent / 100.0 * static_cast<double>(values.size() - 1);
    const auto lower = static_cast<std::size_t>(std::floor(position));
    const double fraction = position - static_cast<double>(lower);
    const auto numbers = static_cast<std::size_t>(numbers_end - values.begin());
    const bool needs_upper = fraction > 0.0 && lower + 1 < values.size();
    // NaN ranks above the numbers, and a result that needs such a rank is NaN. For 1, 2, NaN, 50
    // percent gives 2, but 75 percent has position 1.5 and gives NaN.
    if (lower >= numbers || (needs_upper && lower + 1 >= numbers)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(lower);
    std::nth_element(values.begin(), nth, numbers_end);
    const double low = *nth;
    if (!needs_upper) {
        return low;
    }
    // After the selection every value above `nth` is >= low; the next order statistic is
    // their minimum.
    const double high = *std::min_element(nth + 1, numbers_end);
    return low + fraction * (high - low);
}

double percentile(std::span<const double> values, double percent) {
    std::vector<double> copy(values.begin(), values.end());
    return percentile_in_place(copy, percent);
}

// out needs room for values.size() elements and must not share storage with values, since later
// windows read earlier inputs again.
void running_median7(std::span<const double> values, std::span<double> out) noexcept {
    const auto n = static_cast<std::ptrdiff_t>(values.size());
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        std::array<double, 7> window{};
        for (std::ptrdiff_t j = 0; j < 7; ++j) {
            // Positions beyond an end repeat the edge value: at k = 0 the window reads indices 0,
            // 0, 0, 0, 1, 2, 3.
            const std::ptrdiff_t index = std::clamp<std::ptrdiff_t>(k - 3 + j, 0, n - 1);
            window[static_cast<std::size_t>(j)] = values[static_cast<std::size_t>(index)];
        }
        // Guarded insertion sort: seven values, no sentinel assumptions even with NaN.
        for (std::size_t i = 1; i < window.size(); ++i) {
            const double v = window[i];
            std::size_t j = i;
            for (; j > 0 && v < window[j - 1]; --j) {
                window[j] = window[j - 1];
            }
            window[j] = v;
        }
        out[static_cast<std::size_t>(k)] = window[3];
    }
}

namespace {
std::vector<double> hann(std::size_t n, double period) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / period);
    }
    return w;
}
} // namespace

std::vector<double> hann_symmetric(std::size_t n) {
    // The period n - 1 would be zero here, and the formula would divide zero by zero.
    if (n == 1) {
        return {1.0};
    }
    // Both ends reach zero: n = 5 gives 0, 0.5, 1, 0.5, 0.
    return hann(n, static_cast<double>(n) - 1.0);
}

std::vector<double> hann_periodic(std::size_t n) {
    // The closing zero is left to the next period: n = 4 gives 0, 0.5, 1, 0.5.
    return hann(n, static_cast<double>(n));
}

double round_half_even(double x) noexcept {
    // The default floating-point environment rounds to nearest, ties to even.
    return std::nearbyint(x);
}

} // namespace telmir
