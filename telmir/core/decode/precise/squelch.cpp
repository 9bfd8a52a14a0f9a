#include "telmir/core/decode/precise/squelch.hpp"

#include "telmir/core/decode/precise/search.hpp"

#include <cmath>

namespace telmir {

namespace {

// Keying must stand this many spreads above the other bins to open, and the locked bin must
// fall below Z_CLOSE for QUIET_S to close; clear keying elsewhere for RELOCK_S moves the lock.
constexpr double Z_OPEN = 6.0;
constexpr double Z_CLOSE = 2.5;
constexpr double QUIET_S = 10.0;
constexpr double RELOCK_S = 3.0;
// Keying elsewhere lies more than a bin and a half of the keying finder's away.
constexpr double ELSEWHERE_HZ = 1.5 * KeyingFinder::BIN_HZ;
// A tentative opening at the receive frequency, and how long it may stay unproven.
constexpr double Z_TENTATIVE = 3.0;
constexpr double UNPROVEN_S = 60.0;

} // namespace

void Squelch::open(bool confirmed) noexcept {
    _state = confirmed ? SquelchState::Open : SquelchState::Tentative;
    _quiet_s = _elsewhere_s = 0.0;
}

void Squelch::close() noexcept {
    _state = SquelchState::Closed;
    _locked_s = 0.0;
    _quiet_s = 0.0;
    _elsewhere_s = 0.0;
}

SquelchVerdict Squelch::watch(const Evidence &evidence) {
    using Change = SquelchVerdict::Change;
    SquelchVerdict verdict;
    if (_state == SquelchState::Closed) {
        if (evidence.best_z >= Z_OPEN) {
            open(true);
            verdict = {Change::Open, evidence.best_offset_hz};
        } else if (evidence.receive_z >= Z_TENTATIVE) {
            open(false);
            verdict = {Change::Open, 0.0};
        }
        return verdict;
    }
    const double here = evidence.here_z;
    _locked_s += evidence.block_s;
    // Keying that keeps to a machine's grid is a keyed carrier too: noise shows no grid.
    if (_state == SquelchState::Tentative &&
        (here >= Z_OPEN || evidence.machine || evidence.proven)) {
        _state = SquelchState::Open;
        verdict.confirm = true;
    }
    _quiet_s = here < Z_CLOSE && !evidence.machine ? _quiet_s + evidence.block_s : 0.0;
    const bool elsewhere = evidence.best_z >= Z_OPEN &&
                           std::abs(evidence.best_offset_hz - evidence.offset_hz) > ELSEWHERE_HZ;
    _elsewhere_s = elsewhere ? _elsewhere_s + evidence.block_s : 0.0;
    if (_elsewhere_s > RELOCK_S && (here < Z_CLOSE || _state != SquelchState::Open)) {
        close();
        open(true);
        verdict.change = Change::Relock;
        verdict.offset_hz = evidence.best_offset_hz;
    } else if (_quiet_s > QUIET_S || (_state != SquelchState::Open && _locked_s > UNPROVEN_S)) {
        close();
        verdict.change = Change::Close;
    }
    return verdict;
}

} // namespace telmir
