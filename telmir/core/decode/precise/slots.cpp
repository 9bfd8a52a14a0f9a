#include "telmir/core/decode/precise/slots.hpp"

#include "telmir/core/decode/morse.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

constexpr double NONE = -1e300; // no way to get here
constexpr int CHAR_SPACE = 3;
constexpr int WORD_SPACE = 7;
constexpr double WORD_SHARE = 0.2; // of characters that end a word
// Key down outside any character (a tuning carrier): possible, dearer to begin than a
// character, but once begun it may last, and only key up follows it. (A key-down slot outside
// a character cost as much each, so that the last three slots of a carrier read as a T and
// the carrier before "VVV DE SAQ" printed "T VVV DE SAQ".)
constexpr double CARRIER_START = -8.0;
constexpr double CARRIER_GOES_ON = -0.05;
// What the path's items are, besides tokens.
constexpr int PAUSE = -2;
constexpr int CARRIER = -3;
// A pause (key up longer than a word space) is rare in a message, but once begun it may last.
constexpr double PAUSE_START = -3.0;
constexpr double PAUSE_GOES_ON = -0.05;
// Letters, digits and "=" are what messages are made of; the other signs are rarer.
constexpr double RARE_SIGN = 0.1;

bool common(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '=';
}

} // namespace

SlotDecoder::SlotDecoder() : _word_space_slots(0.5 * (CHAR_SPACE + WORD_SPACE)) {
    double total = 0.0;
    for (const MorseEntry &e : MORSE) {
        total += common(e.character) ? 1.0 : RARE_SIGN;
    }
    for (const MorseEntry &e : MORSE) {
        Token base{e.character, false, 0, {}, {}, 0.0};
        for (char element : e.code) {
            if (base.length > 0) {
                ++base.length; // the space between elements
            }
            base.mark_starts.push_back(base.length);
            base.mark_lengths.push_back(element == '.' ? 1 : 3);
            base.length += base.mark_lengths.back();
        }
        const double share = std::log((common(e.character) ? 1.0 : RARE_SIGN) / total);
        Token in_word = base;
        in_word.length += CHAR_SPACE;
        in_word.prior = share + std::log(1.0 - WORD_SHARE);
        Token last = base;
        last.word_space = true;
        last.length += WORD_SPACE;
        last.prior = share + std::log(WORD_SHARE);
        _longest = std::max(_longest, last.length);
        _tokens.push_back(std::move(in_word));
        _tokens.push_back(std::move(last));
    }
    start();
}

void SlotDecoder::start(bool after_character) {
    _llr.clear();
    _prefix.assign(1, 0.0);
    _cells.assign(1, Cell{});
    _cells[0].carrier = NONE; // a carrier begins like any other
    _origin = 0;
    _pushed = 0;
    _quiet = 0;
    _own_space = 0;
    _owed = after_character ? CHAR_SPACE : 0;
    _spaced = !after_character;
    _after_carrier = false;
}

void SlotDecoder::push(double llr) {
    _llr.push_back(llr);
    _prefix.push_back(_prefix.back() + llr);
    ++_pushed;
    _extend();
}

// Evidence of a token's marks that lie between slots `from` (its start) and `until`.
double SlotDecoder::_marks(const Token &token, std::size_t from, std::size_t until) const noexcept {
    double sum = 0.0;
    for (std::size_t m = 0; m < token.mark_starts.size(); ++m) {
        const std::size_t a = from + static_cast<std::size_t>(token.mark_starts[m]);
        if (a >= until) {
            break;
        }
        const std::size_t b = std::min(until, a + static_cast<std::size_t>(token.mark_lengths[m]));
        sum += _prefix[b] - _prefix[a];
    }
    return sum;
}

void SlotDecoder::_extend() {
    const std::size_t j = _llr.size();
    const Cell &previous = _cells[j - 1];
    Cell cell;
    // Key up: a pause goes on, or begins after a token's space or a carrier.
    cell.pause = previous.pause + PAUSE_GOES_ON;
    cell.pause_from = State::Pause;
    const double after = std::max(previous.token, previous.carrier) + PAUSE_START;
    if (after > cell.pause) {
        cell.pause = after;
        cell.pause_from = previous.token >= previous.carrier ? State::Token : State::Carrier;
    }
    // Key down outside a character: a carrier goes on, or begins after key up.
    const double free = std::max(previous.token, previous.pause);
    const State free_state = previous.token >= previous.pause ? State::Token : State::Pause;
    cell.carrier = previous.carrier + CARRIER_GOES_ON;
    cell.carrier_from = State::Carrier;
    if (free + CARRIER_START > cell.carrier) {
        cell.carrier = free + CARRIER_START;
        cell.carrier_from = free_state;
    }
    cell.carrier += _llr[j - 1];
    // A whole token ends here, begun after key up.
    cell.token = NONE;
    cell.back = 0;
    for (std::size_t t = 0; t < _tokens.size(); ++t) {
        const Token &token = _tokens[t];
        if (static_cast<std::size_t>(token.length) > j) {
            continue;
        }
        const std::size_t from = j - static_cast<std::size_t>(token.length);
        const Cell &before = _cells[from];
        const double score =
            std::max(before.token, before.pause) + token.prior + _marks(token, from, j);
        if (score > cell.token) {
            cell.token = score;
            cell.back = static_cast<int>(t);
            cell.token_from = before.pause > before.token ? State::Pause : State::Token;
        }
    }
    _cells.push_back(cell);
}

// Where the best path of whole tokens ends before the character still being sent: each
// boundary near the newest slot is weighed with the best start of a token after it.
SlotDecoder::End SlotDecoder::_best_end() const {
    const std::size_t n = _llr.size();
    const std::size_t earliest = n > static_cast<std::size_t>(_longest) ? n - _longest : 0;
    const Cell &last = _cells[n];
    double best = std::max({last.token, last.pause, last.carrier});
    const State state = best == last.token   ? State::Token
                        : best == last.pause ? State::Pause
                                             : State::Carrier;
    End end{n, state, -1, NONE, std::max(last.token, last.carrier)};
    for (std::size_t j = earliest; j < n; ++j) {
        const double start = std::max(_cells[j].token, _cells[j].pause);
        for (std::size_t t = 0; t < _tokens.size(); ++t) {
            const Token &token = _tokens[t];
            if (static_cast<std::size_t>(token.length) <= n - j) {
                continue;
            }
            const double score = start + token.prior + _marks(token, j, n);
            const auto marks_end =
                j + static_cast<std::size_t>(token.mark_starts.back() + token.mark_lengths.back());
            // A character whose marks are over must still pay for what follows its space.
            double &kind = marks_end <= n ? end.done : end.live;
            kind = std::max(kind, score);
            if (score > best) {
                best = score;
                end.slot = j;
                end.state = _cells[j].pause > _cells[j].token ? State::Pause : State::Token;
                end.open = static_cast<int>(t);
            }
        }
    }
    return end;
}

std::size_t SlotDecoder::finish(std::string &out) {
    commit(0, out);
    const End end = _best_end();
    if (end.open >= 0) {
        const Token &token = _tokens[static_cast<std::size_t>(end.open)];
        const auto marks_end = end.slot + static_cast<std::size_t>(token.mark_starts.back() +
                                                                   token.mark_lengths.back());
        if (marks_end <= _llr.size()) {
            Token cut = token;
            cut.word_space = false;
            _emit(cut, out);
        }
    }
    return _origin + _llr.size();
}

// The word space before a character is told by the key-up run before it, whichever token
// ended the last character: a keyer that stretches its letter spaces to seven units keys no
// word after every letter.
void SlotDecoder::_emit(const Token &token, std::string &out) {
    const bool word =
        _after_carrier || static_cast<double>(_own_space + _quiet) >= _word_space_slots;
    if (!_spaced && word) {
        out += ' ';
    }
    _after_carrier = false;
    out += token.character;
    _spaced = false;
    _own_space = token.length - token.mark_starts.back() - token.mark_lengths.back();
}

// Key-up slots at the end of the best pause-ending path at slot boundary j: the pause and the
// space of the character before it.
std::size_t SlotDecoder::_key_up_run(std::size_t j) const noexcept {
    std::size_t run = 0;
    while (j > 0) {
        ++run;
        const State from = _cells[j].pause_from;
        if (from != State::Pause) {
            const int before = _cells[j - 1].back;
            if (from == State::Token && j > 1) {
                const Token &token = _tokens[static_cast<std::size_t>(before)];
                run += static_cast<std::size_t>(token.length - token.mark_starts.back() -
                                                token.mark_lengths.back());
            }
            break;
        }
        --j;
    }
    return run;
}

std::size_t SlotDecoder::commit(std::size_t hold, std::string &out) {
    const std::size_t n = _llr.size();
    // Whatever ends before the hold-back is given out. Once the key has been up for a while
    // and a pause explains the newest slots as well as anything still being sent (counting the
    // pause that must follow a last character), all of it is given out: the end of a
    // transmission is not held back.
    const End end = _best_end();
    std::size_t limit = n >= hold ? n - hold : 0;
    std::size_t j = end.slot;
    State state = end.state;
    if (_cells[n].pause >= end.live && _cells[n].pause >= end.done + PAUSE_START &&
        _key_up_run(n) >= static_cast<std::size_t>(CHAR_SPACE + 2)) {
        j = n;
        state = State::Pause;
        limit = n;
    }
    // Trace the path back to the origin: (end, token or PAUSE or CARRIER), newest first.
    std::vector<std::pair<std::size_t, int>> &path = _path;
    path.clear();
    while (j > 0) {
        const Cell &cell = _cells[j];
        switch (state) {
        case State::Pause:
            path.emplace_back(j, PAUSE);
            state = cell.pause_from;
            --j;
            break;
        case State::Carrier:
            path.emplace_back(j, CARRIER);
            state = cell.carrier_from;
            --j;
            break;
        case State::Token:
            path.emplace_back(j, cell.back);
            state = cell.token_from;
            j -= static_cast<std::size_t>(_tokens[static_cast<std::size_t>(cell.back)].length);
            break;
        }
    }
    std::size_t committed = 0;
    State ended = State::Token;
    for (auto it = path.rbegin(); it != path.rend() && it->first <= limit; ++it) {
        committed = it->first;
        if (it->second == PAUSE) {
            ++_quiet;
            ended = State::Pause;
            continue;
        }
        if (it->second == CARRIER) {
            _after_carrier = true;
            _quiet = 0;
            _owed = 0;
            ended = State::Carrier;
            continue;
        }
        _emit(_tokens[static_cast<std::size_t>(it->second)], out);
        _quiet = 0;
        _owed = 0;
        ended = State::Token;
    }
    if (committed == 0) {
        return _origin;
    }
    // The committed path is fixed: scores start again from its end, in the state it ended in.
    if (ended == State::Pause && _quiet <= _owed) {
        ended = State::Token; // only the space still owed to a character given out before
    }
    std::vector<double> &rest = _rest;
    rest.assign(_llr.begin() + static_cast<std::ptrdiff_t>(committed), _llr.end());
    _origin += committed;
    _llr.clear();
    _prefix.assign(1, 0.0);
    _cells.assign(1, Cell{});
    _cells[0].token = ended == State::Token ? 0.0 : NONE;
    _cells[0].pause = ended == State::Pause ? 0.0 : NONE;
    _cells[0].carrier = ended == State::Carrier ? 0.0 : NONE;
    for (double llr : rest) {
        _llr.push_back(llr);
        _prefix.push_back(_prefix.back() + llr);
        _extend();
    }
    return _origin;
}

} // namespace telmir
