#include "telmir/core/platform/termination_requests.hpp"

namespace telmir {

// The packaged program is a windowed program without a console, so no console control
// events reach it; the end of a session arrives as window messages, which Qt handles.
std::optional<int> watch_termination_requests() {
    return std::nullopt;
}

void take_termination_request() {}

} // namespace telmir
