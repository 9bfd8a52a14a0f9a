// Builds without ALSA: nothing to silence.
#include "telmir/audio/back_end_hooks.hpp"

namespace telmir {

void quiet_alsa() noexcept {}

} // namespace telmir
