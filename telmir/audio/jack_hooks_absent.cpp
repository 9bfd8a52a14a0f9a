// Builds without JACK: nothing to silence or name.
#include "telmir/audio/back_end_hooks.hpp"

namespace telmir {

void quiet_jack() noexcept {}

void name_jack_client(const char * /*name*/) noexcept {}

void watch_jack_server() noexcept {}

bool jack_server_lost() noexcept {
    return false;
}

void unwatch_jack_server() noexcept {}

} // namespace telmir
