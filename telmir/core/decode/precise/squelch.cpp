#include "telmir/core/decode/precise/squelch.hpp"

#include "telmir/core/decode/precise/search.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

// Keying must stand this many spreads above the other bins to open, and the locked bin must
// fall below Z_CLOSE for QUIET_S to close; clear keying elsewhere for RELOCK_S moves the lock.
constexpr double Z_OPEN = 6.0;
constexpr double Z_CLOSE = 2.5;
constexpr double QUIET_S = 10.0;
// Once the text has paused, the quiet counts where the last seconds' keying has fallen below
// this share of the most it showed since the squelch opened (its sidebands decay over the
// seconds averaged, from hundreds of spreads for a strong station).
constexpr double PAUSE_CLOSE_SHARE = 0.1;
// Closed so, keying opens again only once it stands this many times above the least the last
// seconds showed since.
constexpr double STALE_RISE = 2.0;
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
    _peak_recent_z = 0.0;
}

void Squelch::close() noexcept {
    _state = SquelchState::Closed;
    _locked_s = 0.0;
    _peak_recent_z = 0.0;
    _quiet_s = 0.0;
    _elsewhere_s = 0.0;
}

SquelchVerdict Squelch::watch(const Evidence &evidence) {
    using Change = SquelchVerdict::Change;
    SquelchVerdict verdict;
    if (_state == SquelchState::Closed) {
        _stale = _stale && evidence.best_z >= Z_CLOSE;
        double best = evidence.best_z;
        double receive = evidence.receive_z;
        if (_stale) {
            // The keying that ended still decays in the last seconds' evidence: only keying
            // that rises well above the least it has shown since is new.
            _stale_floor = std::min(_stale_floor, evidence.best_recent_z);
            const double risen = STALE_RISE * std::max(_stale_floor, 0.0);
            best = evidence.best_recent_z >= risen ? evidence.best_recent_z : 0.0;
            receive = evidence.receive_recent_z >= risen ? evidence.receive_recent_z : 0.0;
        }
        if (best >= Z_OPEN) {
            const double offset_hz =
                _stale ? evidence.best_recent_offset_hz : evidence.best_offset_hz;
            open(true);
            verdict = {Change::Open, offset_hz};
        } else if (receive >= Z_TENTATIVE) {
            open(false);
            verdict = {Change::Open, evidence.receive_offset_hz};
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
    _peak_recent_z = std::max(_peak_recent_z, evidence.here_recent_z);
    const bool quiet =
        here < Z_CLOSE ||
        (evidence.paused &&
         evidence.here_recent_z < std::max(Z_CLOSE, PAUSE_CLOSE_SHARE * _peak_recent_z));
    _quiet_s = quiet && !evidence.machine ? _quiet_s + evidence.block_s : 0.0;
    const bool elsewhere = evidence.best_z >= Z_OPEN &&
                           std::abs(evidence.best_offset_hz - evidence.offset_hz) > ELSEWHERE_HZ;
    _elsewhere_s = elsewhere ? _elsewhere_s + evidence.block_s : 0.0;
    if (_elsewhere_s > RELOCK_S && (here < Z_CLOSE || _state != SquelchState::Open)) {
        close();
        open(true);
        verdict.change = Change::Relock;
        verdict.offset_hz = evidence.best_offset_hz;
    } else if (_quiet_s > QUIET_S || (_state != SquelchState::Open && _locked_s > UNPROVEN_S)) {
        // Closed on the last seconds' quiet, the half-minute average still holding the keying
        // (a weak station's unproven opening that ran out of time is free to open again).
        const bool stale = _quiet_s > QUIET_S && here >= Z_CLOSE;
        close();
        _stale = stale;
        _stale_floor = evidence.best_recent_z;
        verdict.change = Change::Close;
    }
    return verdict;
}

} // namespace telmir
