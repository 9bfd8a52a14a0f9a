#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace telmir {

// Where the text given out stands: whether a word space may follow (never two in a row, none
// before the first character) and the step after the last mark it holds, where a reader taking
// over goes on from.
struct TextCursor {
    bool since_space = false;
    std::int64_t end = 0;

    void character(std::string &out, char c) {
        out += c;
        since_space = true;
    }
    void space(std::string &out) {
        if (since_space) {
            out += ' ';
            since_space = false;
        }
    }
};

// Text read while the squelch is only tentatively open is held until the carrier is proven,
// and dropped if it never is; a confirmed squelch releases it at once.
class TextRelease {
public:
    static constexpr std::size_t MAX_HELD = 2000;

    TextRelease() { _held.reserve(MAX_HELD + 256); }

    // The string newly read text goes to: `out`, or the held text.
    std::string &target(bool confirmed, std::string &out) noexcept {
        return confirmed ? out : _held;
    }
    // Keeps only the newest MAX_HELD characters held.
    void trim() {
        if (_held.size() > MAX_HELD) {
            _held.erase(0, _held.size() - MAX_HELD);
        }
    }
    // Gives out what is held.
    void release(std::string &out) {
        out += _held;
        _held.clear();
    }
    void drop() noexcept { _held.clear(); }

private:
    std::string _held;
};

} // namespace telmir
