// A receiver's AGC on its audio, for test signals of receiver audio.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace telmir::test {

// The gain follows the audio's envelope, rising fast on a mark (attack) and falling back slowly
// after it (release), so the noise swells in every gap and after every transmission. It starts
// settled on the first tenth of a second, as when a recording begins.
inline void apply_receiver_agc(std::vector<float> &x, double rate_hz, double attack_s,
                               double release_s, double target) {
    const double up = 1.0 - std::exp(-1.0 / (attack_s * rate_hz));
    const double down = 1.0 - std::exp(-1.0 / (release_s * rate_hz));
    const std::size_t settle = std::min(x.size(), static_cast<std::size_t>(rate_hz / 10.0));
    double level = 0.0;
    for (std::size_t i = 0; i < settle; ++i) {
        level += std::abs(static_cast<double>(x[i])) / static_cast<double>(settle);
    }
    level = std::max(level, 1e-4);
    for (float &v : x) {
        const double magnitude = std::abs(static_cast<double>(v));
        level += (magnitude > level ? up : down) * (magnitude - level);
        v = static_cast<float>(static_cast<double>(v) * target / std::max(level, 1e-4));
    }
}

} // namespace telmir::test
