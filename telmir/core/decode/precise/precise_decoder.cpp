/*
 * Forwards each call unchanged to the one PreciseCoordinator it owns and keeps no other state, so
 * code that includes the header does not depend on the coordinator's definition.
 */
#include "telmir/core/decode/precise/precise_decoder.hpp"

#include "telmir/core/decode/precise/coordinator.hpp"

namespace telmir {

PreciseDecoder::PreciseDecoder(int wpm, bool auto_speed, double carrier_hz, const TuningBand &band)
    : _coordinator(std::make_unique<PreciseCoordinator>(wpm, auto_speed, carrier_hz, band)) {}

// Defaulted here, where PreciseCoordinator is complete: in the header it is only forward-declared,
// and unique_ptr cannot delete an incomplete type.
PreciseDecoder::~PreciseDecoder() = default;

void PreciseDecoder::reset() {
    _coordinator->reset();
}

void PreciseDecoder::settings(int wpm, bool auto_speed) {
    _coordinator->settings(wpm, auto_speed);
}

void PreciseDecoder::set_carrier(double carrier_hz) {
    _coordinator->set_carrier(carrier_hz);
}

double PreciseDecoder::carrier() const noexcept {
    return _coordinator->carrier();
}

std::string PreciseDecoder::feed(std::span<const float> samples, double gain) {
    return _coordinator->feed(samples, gain);
}

std::string PreciseDecoder::finish() {
    return _coordinator->finish();
}

int PreciseDecoder::wpm() const noexcept {
    return _coordinator->wpm();
}

bool PreciseDecoder::auto_speed() const noexcept {
    return _coordinator->auto_speed();
}

// The header's single-value getters, such as locked() and speed_wpm(), each make this whole call,
// so a caller needing several values should keep one returned copy.
PreciseDecoder::Statistics PreciseDecoder::statistics() const noexcept {
    return _coordinator->statistics();
}

} // namespace telmir
