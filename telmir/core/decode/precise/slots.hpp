#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace telmir {

// Decoding of machine-sent Morse on its keying grid. When every key change falls on a grid of
// dot units, the signal is a string of unit slots, each key down or key up, and a character is
// one of the few slot patterns of the code table followed by a character space (three units) or
// a word space (seven). The best string of whole characters is chosen from the slots' evidence,
// so a slot misjudged in noise is outvoted by the rest of its character: a dash two-thirds
// present is still a dash, and a noise burst inside a gap must also look like a character
// with its spaces to be read. Text is committed a fixed number of slots behind the newest.
class SlotDecoder {
public:
    SlotDecoder();

    // Forgets all slots and starts a sequence at a key-up boundary: right after a character
    // whose space is still to come, or after a word.
    void start(bool after_character = false);
    // Adds the next slot's log-likelihood ratio of key down against key up.
    void push(double llr);
    // A run of at least this many key-up slots between two characters (their own spaces
    // included) is a word space: this sender's, learnt, for a keyer whose letter and word
    // spaces are stretched. Midway between the character space and the word space unless told.
    void set_word_space(double units) noexcept { _word_space_slots = units; }
    // Slots pushed since start().
    std::size_t pushed() const noexcept { return _pushed; }

    // Appends the characters (and word spaces) that end at least `hold` slots before the
    // newest and returns how many slots since start() are now behind the committed text.
    std::size_t commit(std::size_t hold, std::string &out);
    // At the end of the evidence: commits everything, including a last character whose marks
    // are complete though its space is cut short. Returns as commit() does.
    std::size_t finish(std::string &out);

private:
    struct Token {
        char character;
        bool word_space;
        int length;                   // slots, spaces included
        std::vector<int> mark_starts; // slot offsets of the marks
        std::vector<int> mark_lengths;
        double prior;
    };

    // What the key does at a slot boundary: a whole token (character and its space) has just
    // ended, a pause (key up beyond it) goes on, or a carrier (key down outside any character:
    // a tuning carrier) goes on.
    enum class State : std::uint8_t { Token, Pause, Carrier };

    // The best way to the end of slot j (0 = the origin) in each state, and where it came from.
    struct Cell {
        double token = 0.0;
        double pause = 0.0;
        double carrier = 0.0;
        int back = 0; // the token
        State token_from = State::Token;
        State pause_from = State::Token;
        State carrier_from = State::Token;
    };
    void _extend();
    // Where the best path of whole tokens ends, in which state, and the token begun after it
    // (-1 if none).
    struct End {
        std::size_t slot;
        State state;
        int open;
        double done; // best with a character whose marks are over
        double live; // best with a character still being sent, or ending right here
    };
    End _best_end() const;
    void _emit(const Token &token, std::string &out);
    std::size_t _key_up_run(std::size_t j) const noexcept;
    double _marks(const Token &token, std::size_t from, std::size_t until) const noexcept;

    std::vector<Token> _tokens;
    std::vector<double> _llr;    // slots since the origin
    std::vector<double> _prefix; // their running sum, one longer
    std::vector<Cell> _cells;    // one per slot boundary since the origin
    std::size_t _origin = 0;     // slots since start() before the origin
    std::size_t _pushed = 0;
    // Key-up slots given out since the last character's own space (or, right after a start
    // after a character, since that character), and that space's length.
    int _quiet = 0;
    int _own_space = 0;
    int _owed = 0;       // of the quiet slots, the space of a character given out before a start
    bool _spaced = true; // the text given out ends with a space (or nothing)
    bool _after_carrier = false; // a carrier ended the last word
    double _word_space_slots;
    int _longest = 0;
    // Scratch of commit(), kept so that committing allocates nothing once warm.
    std::vector<std::pair<std::size_t, int>> _path; // (end, token or PAUSE or CARRIER)
    std::vector<double> _rest;
};

} // namespace telmir
