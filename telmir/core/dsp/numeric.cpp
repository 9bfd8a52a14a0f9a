#include "telmir/core/dsp/numeric.hpp"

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
    if (!(percent >= 0.0 && percent <= 100.0)) {
        throw std::invalid_argument("Percentile must lie between 0 and 100");
    }
    // NaN goes to the top so that the selection below sees a strict weak order.
    const auto numbers_end =
        std::partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
    const double position = percent / 100.0 * static_cast<double>(values.size() - 1);
    const auto lower = static_cast<std::size_t>(std::floor(position));
    const double fraction = position - static_cast<double>(lower);
    const auto numbers = static_cast<std::size_t>(numbers_end - values.begin());
    const bool needs_upper = fraction > 0.0 && lower + 1 < values.size();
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

namespace {

void order(double &a, double &b) noexcept {
    const double low = std::min(a, b);
    b = std::max(a, b);
    a = low;
}

// Fourth smallest of seven by a fixed compare-exchange network: branch-free, which matters
// because the noise reducer takes 769 of these per frame.
double median7(std::array<double, 7> v) noexcept {
    order(v[0], v[5]);
    order(v[0], v[3]);
    order(v[1], v[6]);
    order(v[2], v[4]);
    order(v[0], v[1]);
    order(v[3], v[5]);
    order(v[2], v[6]);
    order(v[2], v[3]);
    order(v[3], v[6]);
    order(v[4], v[5]);
    order(v[1], v[4]);
    order(v[1], v[3]);
    order(v[3], v[4]);
    return v[3];
}

} // namespace

void running_median7(std::span<const double> values, std::span<double> out) noexcept {
    const std::size_t n = values.size();
    const auto at = [&](std::ptrdiff_t i) {
        return values[static_cast<std::size_t>(
            std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1))];
    };
    const auto clamped = [&](std::size_t k) {
        const auto c = static_cast<std::ptrdiff_t>(k);
        return median7({at(c - 3), at(c - 2), at(c - 1), at(c), at(c + 1), at(c + 2), at(c + 3)});
    };
    for (std::size_t k = 0; k < n; ++k) {
        if (k < 3 || k + 3 >= n) {
            out[k] = clamped(k);
        } else {
            const double *w = values.data() + (k - 3);
            out[k] = median7({w[0], w[1], w[2], w[3], w[4], w[5], w[6]});
        }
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

// A one-point window is {1} in both forms, as in SciPy.
std::vector<double> hann_symmetric(std::size_t n) {
    return n == 1 ? std::vector<double>{1.0} : hann(n, static_cast<double>(n) - 1.0);
}

std::vector<double> hann_periodic(std::size_t n) {
    return n == 1 ? std::vector<double>{1.0} : hann(n, static_cast<double>(n));
}

double round_half_even(double x) noexcept {
    // The default floating-point environment rounds to nearest, ties to even.
    return std::nearbyint(x);
}

} // namespace telmir
