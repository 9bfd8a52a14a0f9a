// Small deterministic generator so the artwork is identical on every rebuild and platform.
#pragma once

#include <cstdint>

namespace make_assets {

class Random {
public:
    explicit Random(std::uint64_t seed) : _state(seed * 0x9E3779B97F4A7C15ull + 1) {}

    // Uniform in [0, 1).
    double next() {
        // xorshift64*
        _state ^= _state >> 12;
        _state ^= _state << 25;
        _state ^= _state >> 27;
        return static_cast<double>((_state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
    }

    double range(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    std::uint64_t _state;
};

} // namespace make_assets
