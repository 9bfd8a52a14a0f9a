// ALSA's error handler, for builds whose PortAudio reaches ALSA.
#include "telmir/audio/back_end_hooks.hpp"

#include <alsa/asoundlib.h>

namespace telmir {

namespace {

extern "C" void ignore_alsa_error(const char * /*file*/, int /*line*/, const char * /*function*/,
                                  int /*error*/, const char * /*format*/, ...) {}

} // namespace

void quiet_alsa() noexcept {
    snd_lib_error_set_handler(ignore_alsa_error);
}

} // namespace telmir
