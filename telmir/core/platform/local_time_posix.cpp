/*
 * Converts with localtime_r, which fills the caller's struct, not shared storage.
 */
#include "telmir/core/platform/local_time.hpp"

namespace telmir {

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

} // namespace telmir
