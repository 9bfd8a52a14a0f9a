// Builds without JACK: nothing to silence or name.
#include "telmir/audio/back_end_hooks.hpp"

namespace telmir {

void quiet_jack() noexcept {}

void name_jack_client(const char * /*name*/) noexcept {}

} // namespace telmir
