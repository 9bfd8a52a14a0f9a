// Builds without JACK: no client of the program's own.
#include "telmir/audio/jack_stream.hpp"

#include "telmir/audio/audio_error.hpp"

namespace telmir {

struct JackStream::Ports {};

bool JackStream::supported() noexcept {
    return false;
}

JackStream::JackStream(bool /*input*/, const std::string & /*device*/, int /*channels*/,
                       std::shared_ptr<SharedAudio> /*shared*/) {
    throw AudioError("JACK is not available");
}

JackStream::~JackStream() = default;

void JackStream::start() {}

bool JackStream::active() const noexcept {
    return false;
}

void JackStream::shutdown() noexcept {}

int JackStream::channels() const noexcept {
    return 0;
}

} // namespace telmir
