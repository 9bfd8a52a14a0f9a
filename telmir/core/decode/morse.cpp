/*
 * Turns block levels of a carrier envelope into Morse text. Each block is judged on or off against
 * a decaying peak, and the time since the last change is measured in dot lengths. Marks append
 * dots and dashes to a pending code; gaps look it up in a table built at compile time and add word
 * spaces. Marks also adjust the dot length that later marks and gaps are measured by.
 */
#include "telmir/core/decode/morse.hpp"

#include "telmir/core/dsp/numeric.hpp"

#include <algorithm>
#include <cmath>

namespace telmir {

namespace {

// A code of up to six elements read as a binary number (dash = 1) behind a leading 1 bit,
// so that codes of different lengths never share an index: "" -> 1, "." -> 2, "-" -> 3.
constexpr std::size_t MAX_CODE = 6;
// Six elements behind the leading 1 bit reach index 127, so 128 entries cover each accepted code.
constexpr std::size_t TREE_SIZE = std::size_t{2} << MAX_CODE;

constexpr std::size_t code_index(std::string_view code) {
    std::size_t index = 1;
    for (char c : code) {
        index = index * 2 + (c == '-' ? 1 : 0);
    }
    return index;
}

constexpr std::array<char, TREE_SIZE> make_tree() {
    std::array<char, TREE_SIZE> tree{};
    for (const auto &entry : MORSE) {
        tree[code_index(entry.code)] = entry.character;
    }
    return tree;
}

constexpr std::array<char, TREE_SIZE> TREE = make_tree();

// 12 WPM gives 0.1 s; speeds below 1 count as 1, which avoids dividing by zero.
double dot_length(int wpm) {
    return 1.2 / static_cast<double>(std::max(1, wpm));
}

} // namespace

char morse_char(std::string_view code) noexcept {
    if (code.empty() || code.size() > MAX_CODE ||
        code.find_first_not_of(".-") != std::string_view::npos) {
        return '?';
    }
    const char c = TREE[code_index(code)];
    return c != '\0' ? c : '?';
}

MorseDecoder::MorseDecoder(int wpm, bool auto_speed) : _wpm(wpm), _auto(auto_speed) {
    _symbol.reserve(16);
    reset();
}

void MorseDecoder::reset() {
    _active = false;
    _elapsed = 0.0;
    _symbol.clear();
    _peak = 0.0;
    _dot = dot_length(_wpm);
    _last_space = false;
}

// With automatic speed the learned dot length stays, so repeated calls do not undo the adaptation.
void MorseDecoder::settings(int wpm, bool auto_speed) {
    _wpm = wpm;
    _auto = auto_speed;
    if (!_auto) {
        _dot = dot_length(_wpm);
    }
}

std::string MorseDecoder::feed(std::span<const double> envelope, double dt) {
    std::string out;
    if (envelope.empty()) {
        return out;
    }
    const double level = _block_level(envelope);
    _peak = std::max(level, 0.995 * _peak);
    const double threshold = std::max(0.33 * _peak, 3e-6);
    const bool on = level > threshold;
    _elapsed += dt;
    if (on != _active) {
        const double duration = _elapsed;
        // The block that reveals the change is counted in the old state, balancing that state's
        // own first block, which went to the one before.
        _elapsed = 0.0;
        if (_active) {
            _end_mark(duration);
        } else {
            _end_gap(duration, out);
        }
        _active = on;
    } else if (!on) {
        _continue_gap(out);
    }
    return out;
}

double MorseDecoder::_block_level(std::span<const double> envelope) {
    _scratch.assign(envelope.begin(), envelope.end());
    const double level = percentile_in_place(_scratch, 70.0);
    // A block with undefined samples at its level counts as silence rather than poisoning
    // the peak, which would otherwise hold the decoder off until the next reset.
    return std::isnan(level) ? 0.0 : level;
}

void MorseDecoder::_end_mark(double duration) {
    if (0.25 * _dot < duration && duration < 8.0 * _dot) {
        const bool dash = duration >= 2.0 * _dot;
        _symbol.push_back(dash ? '-' : '.');
        // With a 0.1 s dot, a 0.36 s dash suggests 0.12 s and moves the dot to 0.103 s.
        if (_auto) {
            const double estimate = dash ? duration / 3.0 : duration;
            if (0.025 < estimate && estimate < 0.5) {
                _dot = 0.85 * _dot + 0.15 * estimate;
            }
        }
    }
    _last_space = false;
}

// Catches gaps that ended before _continue_gap acted: with a 0.1 s dot, 0.25 s completes a
// character here, while a running gap waits until 0.28 s. An already emitted symbol or space is
// not repeated.
void MorseDecoder::_end_gap(double duration, std::string &out) {
    if (duration >= 2.4 * _dot && !_symbol.empty()) {
        _emit_symbol(out);
    }
    if (duration >= 5.5 * _dot && !_last_space) {
        _emit_space(out);
    }
}

void MorseDecoder::_continue_gap(std::string &out) {
    if (!_symbol.empty() && _elapsed >= 2.8 * _dot) {
        _emit_symbol(out);
    }
    if (_elapsed >= 7.0 * _dot && !_last_space) {
        _emit_space(out);
    }
}

void MorseDecoder::_emit_symbol(std::string &out) {
    out.push_back(morse_char(_symbol));
    _symbol.clear();
}

void MorseDecoder::_emit_space(std::string &out) {
    out.push_back(' ');
    _last_space = true;
}

} // namespace telmir
