#pragma once

#include <cstdint>

namespace telmir {

// Whether a keyed carrier is being followed, and how sure that is.
enum class SquelchState : std::uint8_t {
    Closed,
    Tentative, // opened on weak keying at the receive frequency: its text is held back
    Open,
};

// What the coordinator is to do after a block.
struct SquelchVerdict {
    enum class Change : std::uint8_t {
        None,
        Open,   // lock on `offset_hz` (the state says whether tentatively)
        Relock, // drop the carrier followed and lock on `offset_hz`
        Close,
    };
    Change change = Change::None;
    double offset_hz = 0.0;
    bool confirm = false; // a tentative opening is proven: give out its text
};

// Opening: keying that stands out anywhere in the band opens at once. Weaker keying right at
// the receive frequency (where the user tuned) opens tentatively: the kept baseband is decoded,
// but the text is held until the coherent energy of the keying kept since it began proves a
// carrier there, which is far more sensitive than the spectrum (and grows surer with every
// second a weak station keys on), or a machine's keying grid shows; unproven for a minute, it
// is dropped. An open squelch closes after a long quiet at the carrier and moves
// to clear keying elsewhere that lasts. A strong station's keying stays in the half-minute
// average for a minute after it ends; once the text has paused without keying proven, the last
// seconds' evidence alone counts the quiet, so the noise after a transmission is not read; and
// closed so, it opens again only on keying the last seconds show (the next transmission), not
// on the one that ended.
class Squelch {
public:
    // What the keying and the carrier followed show after one block. Keying is measured in
    // noise spreads of its sidebands (KeyingFinder).
    struct Evidence {
        double block_s = 0.0;
        double best_z = 0.0;            // the most keyed place in the band
        double best_offset_hz = 0.0;    // and its offset from the receive frequency
        double receive_z = 0.0;         // at the receive frequency
        double receive_offset_hz = 0.0; // which lies this far off the baseband's centre
        // The same over the last seconds alone.
        double best_recent_z = 0.0;
        double best_recent_offset_hz = 0.0;
        double receive_recent_z = 0.0;
        double offset_hz = 0.0;     // of the carrier followed
        double here_z = 0.0;        // at the carrier followed
        double here_recent_z = 0.0; // the same over the last seconds alone
        bool paused = false;        // no text lately, and no keying proven at the carrier
        bool machine = false;       // the keying keeps to a machine's grid
        bool proven = false;        // the coherent energy proves a carrier
    };

    SquelchState state() const noexcept { return _state; }
    bool locked() const noexcept { return _state != SquelchState::Closed; }
    bool confirmed() const noexcept { return _state == SquelchState::Open; }

    // Judges one block; the state moves with the verdict.
    SquelchVerdict watch(const Evidence &evidence);
    // Opens at once, sure or tentative (a recording's end, the coordinator's own decision).
    void open(bool confirmed) noexcept;
    void close() noexcept;

private:
    SquelchState _state = SquelchState::Closed;
    double _locked_s = 0.0;
    double _quiet_s = 0.0; // time the locked bin has shown no keying
    double _elsewhere_s = 0.0;
    double _peak_recent_z = 0.0; // the most keying the last seconds showed since opening
    // Closed on a quiet after keying that the half-minute average still holds: until it has
    // forgotten it, only the last seconds' keying opens.
    bool _stale = false;
    double _stale_floor = 0.0;
};

} // namespace telmir
