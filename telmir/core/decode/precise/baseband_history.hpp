#pragma once

#include "telmir/core/base/zeroed_allocator.hpp"
#include "telmir/core/decode/precise/baseband.hpp"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telmir {

// The last 60 s of baseband, so that what came before the squelch opened can still be decoded.
// Samples are numbered from the stream's start; a start mark (`from`) tells where the keying
// began, and what lies before it is not decoded again.
class BasebandHistory {
public:
    static constexpr std::size_t CAPACITY = 60 * BASEBAND_RATE_HZ; // 60 s

    BasebandHistory() : _samples(CAPACITY) {}

    void reset() noexcept { _end = _from = 0; }
    void push(std::complex<float> z) noexcept { _samples[_slot(_end++)] = z; }
    // Samples seen since the reset.
    std::int64_t end() const noexcept { return _end; }
    // The first sample still kept and not before the start mark.
    std::int64_t kept_from() const noexcept {
        const auto kept = std::min<std::int64_t>(_end, static_cast<std::int64_t>(CAPACITY));
        return std::max(_end - kept, _from);
    }
    void set_from(std::int64_t from) noexcept { _from = from; }
    std::complex<float> operator[](std::int64_t n) const noexcept { return _samples[_slot(n)]; }

private:
    static std::size_t _slot(std::int64_t n) noexcept {
        return static_cast<std::size_t>(n % static_cast<std::int64_t>(CAPACITY));
    }

    std::vector<std::complex<float>, ZeroedAllocator<std::complex<float>>> _samples;
    std::int64_t _end = 0;
    std::int64_t _from = 0;
};

} // namespace telmir
