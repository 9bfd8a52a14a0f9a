#pragma once

// Key states per 8 ms step for the precise decoder's unit tests.

#include "telmir/core/decode/morse.hpp"
#include "telmir/core/decode/precise/steps.hpp"

#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telmir::test {

// Machine keying of `text` with a unit of `unit` steps (each unit boundary rounded to a step),
// starting with `lead` units key up and ending with `tail`.
inline std::vector<bool> machine_key(const std::string &text, double unit, int lead = 10,
                                     int tail = 10) {
    std::vector<bool> units(static_cast<std::size_t>(lead), false);
    bool word = false;
    bool first = true;
    for (char c : text) {
        if (c == ' ') {
            word = true;
            continue;
        }
        if (!first) {
            units.insert(units.end(), word ? 7 : 3, false);
        }
        first = false;
        word = false;
        for (const auto &entry : MORSE) {
            if (entry.character != c) {
                continue;
            }
            for (std::size_t i = 0; i < entry.code.size(); ++i) {
                if (i > 0) {
                    units.push_back(false);
                }
                units.insert(units.end(), entry.code[i] == '-' ? 3 : 1, true);
            }
        }
    }
    units.insert(units.end(), static_cast<std::size_t>(tail), false);
    std::vector<bool> key;
    for (std::size_t u = 0; u < units.size(); ++u) {
        const auto end = static_cast<std::size_t>(std::lround(static_cast<double>(u + 1) * unit));
        key.resize(end, units[u]);
    }
    return key;
}

// The dots and dashes of `c`; throws std::invalid_argument for a character without a code.
inline std::string_view code_of(char c) {
    for (const auto &entry : MORSE) {
        if (entry.character == c) {
            return entry.code;
        }
    }
    throw std::invalid_argument(std::string("no code for ") + c);
}

// Key-down intervals in seconds of `text` keyed by a machine with a dot of `dot_s`, the first
// mark at `lead_s`.
inline std::vector<std::pair<double, double>> machine_marks(const std::string &text, double dot_s,
                                                            double lead_s) {
    std::vector<std::pair<double, double>> marks;
    double t = lead_s;
    bool space = false;
    for (char c : text) {
        if (c == ' ') {
            space = true;
            continue;
        }
        if (!marks.empty()) {
            t += (space ? 7.0 : 3.0) * dot_s;
        }
        space = false;
        const std::string_view code = code_of(c);
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (i > 0) {
                t += dot_s;
            }
            const double length = (code[i] == '-' ? 3.0 : 1.0) * dot_s;
            marks.emplace_back(t, t + length);
            t += length;
        }
    }
    return marks;
}

// Steps as the phase tracker leaves them: in-phase part `amplitude` while the key is down plus
// `line` throughout, Gaussian noise of `sigma` in both parts, with their prefix sums and the
// slicer's marks taken from the key itself.
// The amplitude may change from step to step (a fade).
inline void tracked_steps(StepRing &steps, const std::vector<bool> &key,
                          const std::function<double(std::size_t)> &amplitude, double sigma,
                          double line, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    steps.restart(0);
    for (std::size_t i = 0; i < key.size(); ++i) {
        const double x = (key[i] ? amplitude(i) : 0.0) + line + gauss(rng);
        const double q = gauss(rng);
        steps.append(std::complex<float>(static_cast<float>(x), static_cast<float>(q)));
        const auto k = static_cast<std::int64_t>(i);
        Step &s = steps[k];
        s.x = static_cast<float>(x);
        s.q = static_cast<float>(q);
        s.marked = key[i] ? 1 : 0;
        const Step *before = steps.before(k);
        s.sum_x = (before ? before->sum_x : 0.0) + x;
        s.sum_x2 = (before ? before->sum_x2 : 0.0) + x * x;
        s.sum_q2 = (before ? before->sum_q2 : 0.0) + q * q;
        s.count_clean = (before ? before->count_clean : 0.0) + 1.0;
    }
    // Deep: at least two steps from any mark.
    for (std::int64_t k = 2; k + 2 < steps.end(); ++k) {
        bool deep = true;
        for (std::int64_t j = k - 2; j <= k + 2; ++j) {
            deep = deep && !key[static_cast<std::size_t>(j)];
        }
        steps[k].deep = deep ? 1 : 0;
    }
}

inline void tracked_steps(StepRing &steps, const std::vector<bool> &key, double amplitude,
                          double sigma, double line, std::uint64_t seed) {
    tracked_steps(
        steps, key, [amplitude](std::size_t) { return amplitude; }, sigma, line, seed);
}

// Log-likelihood ratios of a key per step: +-`a` with Gaussian noise of 1.
inline std::vector<double> evidence(const std::vector<bool> &key, double a, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> llr;
    llr.reserve(key.size());
    for (bool on : key) {
        llr.push_back((on ? a : -a) + noise(rng));
    }
    return llr;
}

} // namespace telmir::test
