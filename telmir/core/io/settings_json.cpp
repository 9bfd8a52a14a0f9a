/*
 * Reads JSON text into a Settings map and writes such a map back as text. Reading checks the whole
 * text as UTF-8 first, then walks it once by recursive descent: the methods of Reader share one
 * cursor, and the first false returned ends the parse with no partial result. Writing recurses
 * over the values in the same way and appends to a single string. Both directions judge UTF-8 by
 * utf8_sequence, and numbers pass through as text, so their spelling survives a round trip.
 */
#include "telmir/core/io/settings_json.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace telmir {

namespace {

// Bytes a UTF-8 sequence starting with `lead` must have after it, and the range of its
// second byte (which rules out overlong forms, surrogates and code points past U+10FFFF);
// trailing = -1 for a byte that cannot start a sequence.
struct Utf8Lead {
    int trailing;
    unsigned char low;
    unsigned char high;
};

// Bytes that match no range fall through to -1: 0x80 to 0xBF only continue a sequence, 0xC0 and
// 0xC1 could only begin overlong forms, and 0xF5 upwards would pass U+10FFFF.
Utf8Lead utf8_lead(unsigned char lead) {
    if (lead < 0x80)
        return {0, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x80, 0xBF};
    if (lead == 0xE0)
        return {2, 0xA0, 0xBF};
    // Must be tested before the range 0xE1 to 0xEF, which contains it: ED A0 80 would be the
    // surrogate U+D800, so the second byte stops at 0x9F.
    if (lead == 0xED)
        return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {2, 0x80, 0xBF};
    if (lead == 0xF0)
        return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {3, 0x80, 0xBF};
    // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 0x90 would go past it.
    if (lead == 0xF4)
        return {3, 0x80, 0x8F};
    return {-1, 0, 0};
}

// Length of the well-formed UTF-8 sequence at text[at], or, for an ill-formed one, minus the
// length of its maximal valid prefix (at least 1), which is one U+FFFD when replaced.
int utf8_sequence(std::string_view text, std::size_t at) {
    // The caller must pass `at` below text.size(), as this byte is read unchecked.
    const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(text[at]));
    if (lead.trailing < 0)
        return -1;
    // The bytes before the first bad one form the valid prefix. For E2 82 followed by 'A', k = 1
    // passes and k = 2 fails, giving -2: the two bytes count as one error and the 'A' is left for
    // the next call.
    for (int k = 1; k <= lead.trailing; ++k) {
        const std::size_t i = at + static_cast<std::size_t>(k);
        const unsigned char low = k == 1 ? lead.low : 0x80;
        const unsigned char high = k == 1 ? lead.high : 0xBF;
        if (i >= text.size() || static_cast<unsigned char>(text[i]) < low ||
            static_cast<unsigned char>(text[i]) > high)
            return -k;
    }
    return lead.trailing + 1;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const int length = utf8_sequence(text, at);
        if (length < 0)
            return false;
        // A valid sequence is at least 1 byte long, so the loop always advances.
        at += static_cast<std::size_t>(length);
    }
    return true;
}

// Splits the code point into groups of 6 bits behind a lead byte that tells the length: U+00E9
// gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. Surrogates are not checked here; _escape has
// refused or combined them before it calls this.
void append_utf8(std::string &out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// RFC 8259 JSON, nothing more: every rule breach makes the whole text unreadable.
class Reader {
public:
    // Keeps only a view, so the text must outlive the reader.
    explicit Reader(std::string_view text) : _text(text) {}

    std::optional<Settings> document() {
        // Comes first because _string copies bytes of 0x80 and above without looking at them
        // again.
        if (!valid_utf8(_text))
            return std::nullopt;
        _skip_blanks();
        Settings settings;
        // The outermost object counts as depth 1. A byte-order mark is valid UTF-8 but neither a
        // blank nor '{', so it fails here.
        if (!_accept('{') || !_object_body(settings, 1))
            return std::nullopt;
        _skip_blanks();
        if (_at != _text.size())
            return std::nullopt;
        return settings;
    }

private:
    // Reads one value of any kind, starting at its first non-blank character. `depth` is that of
    // the container around it. `out` may already be set when this returns false, so callers must
    // drop it then.
    bool _value(SettingValue &out, int depth) {
        _skip_blanks();
        if (_at >= _text.size())
            return false;
        switch (_text[_at]) {
        case '{': {
            ++_at;
            Settings members;
            // The limit is tested before descending: a container inside one at depth 63 is read at
            // depth 64, and one inside that is refused without further recursion.
            if (depth >= MAX_SETTINGS_DEPTH || !_object_body(members, depth + 1))
                return false;
            out = SettingValue(std::move(members));
            return true;
        }
        case '[': {
            ++_at;
            SettingValue::Array items;
            if (depth >= MAX_SETTINGS_DEPTH || !_array_body(items, depth + 1))
                return false;
            out = SettingValue(std::move(items));
            return true;
        }
        case '"': {
            std::string text;
            if (!_string(text))
                return false;
            out = SettingValue(std::move(text));
            return true;
        }
        case 't':
            out = SettingValue(true);
            return _word("true");
        case 'f':
            out = SettingValue(false);
            return _word("false");
        case 'n':
            out = SettingValue();
            return _word("null");
        // Whatever starts no other kind of value ends up here; _number refuses it unless it begins
        // with a digit or a minus sign, which is how NaN fails.
        default:
            return _number(out);
        }
    }

    // After '{': members up to and including '}'.
    bool _object_body(Settings &out, int depth) {
        _skip_blanks();
        // The only place where '}' may come without a member before it. After a comma the loop
        // insists on a key, so {"a": 1,} is refused.
        if (_accept('}'))
            return true;
        for (;;) {
            std::string key;
            _skip_blanks();
            if (!_string(key))
                return false;
            _skip_blanks();
            if (!_accept(':'))
                return false;
            SettingValue member;
            if (!_value(member, depth))
                return false;
            // For a repeated key, operator[] returns the member already there, so
            // {"a":1,"b":2,"a":3} leaves a = 3 ahead of b.
            out[key] = std::move(member);
            _skip_blanks();
            if (_accept('}'))
                return true;
            if (!_accept(','))
                return false;
        }
    }

    // After '[': items up to and including ']'.
    bool _array_body(SettingValue::Array &out, int depth) {
        _skip_blanks();
        // As with objects, the empty case is settled before the loop, so a ']' straight after a
        // comma reaches _value and fails.
        if (_accept(']'))
            return true;
        for (;;) {
            SettingValue item;
            if (!_value(item, depth))
                return false;
            out.push_back(std::move(item));
            _skip_blanks();
            if (_accept(']'))
                return true;
            if (!_accept(','))
                return false;
        }
    }

    // Reads a key or a text value from its opening quote and leaves the cursor after the closing
    // one. Text that runs out before that quote is a failure.
    bool _string(std::string &out) {
        if (!_accept('"'))
            return false;
        while (_at < _text.size()) {
            const char c = _text[_at++];
            if (c == '"')
                return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c; // the whole text is valid UTF-8 already
                continue;
            }
            if (!_escape(out))
                return false;
        }
        return false;
    }

    // After a backslash.
    bool _escape(std::string &out) {
        if (_at >= _text.size())
            return false;
        const char c = _text[_at++];
        constexpr std::string_view FROM = "\"\\/bfnrt";
        constexpr std::string_view TO = "\"\\/\b\f\n\r\t";
        // FROM and TO run in parallel and must keep the same order: 'n' is at index 5 of FROM, and
        // index 5 of TO is the line feed.
        if (const std::size_t k = FROM.find(c); k != std::string_view::npos) {
            out += TO[k];
            return true;
        }
        std::uint32_t unit = 0;
        if (c != 'u' || !_hex4(unit))
            return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false; // a low surrogate without its high one
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            // A high surrogate counts only with a second escape directly behind it that holds a
            // low one.
            if (!_word("\\u") || !_hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    // Adds four hex digits of either case to `out`, which the caller must have set to 0.
    bool _hex4(std::uint32_t &out) {
        // The cursor never passes the end of the text, so this subtraction cannot wrap.
        if (_text.size() - _at < 4)
            return false;
        for (int k = 0; k < 4; ++k) {
            const char c = _text[_at++];
            std::uint32_t digit = 0;
            if (is_digit(c))
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
            out = out * 16 + digit;
        }
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
    bool _number(SettingValue &out) {
        const std::size_t start = _at;
        _accept('-');
        // In 0123 only the 0 is taken; the caller then finds '1' where it needs a comma or a
        // closing bracket and fails.
        if (_accept('0')) {
            // a leading zero stands alone
        } else if (!_digits()) {
            return false;
        }
        // A point must have digits after it, so "1." is refused, while a number without a point
        // goes on to the exponent.
        if (_accept('.') && !_digits())
            return false;
        if (_accept('e') || _accept('E')) {
            // Takes one sign at most: '-' is tried only when there was no '+'.
            if (!_accept('+'))
                _accept('-');
            if (!_digits())
                return false;
        }
        out = SettingValue(SettingValue::Number{std::string(_text.substr(start, _at - start))});
        return true;
    }

    // Fails when there is not a single digit, which is what rules out "-", "1." and "1e".
    bool _digits() {
        const std::size_t start = _at;
        while (_at < _text.size() && is_digit(_text[_at]))
            ++_at;
        return _at > start;
    }

    // substr is clipped at the end of the text, so a word cut off there simply compares unequal.
    // What follows the word is left to the caller, which refuses "truex" at the x.
    bool _word(std::string_view expected) {
        if (_text.substr(_at, expected.size()) != expected)
            return false;
        _at += expected.size();
        return true;
    }

    bool _accept(char c) {
        if (_at < _text.size() && _text[_at] == c) {
            ++_at;
            return true;
        }
        return false;
    }

    void _skip_blanks() {
        while (_at < _text.size() && (_text[_at] == ' ' || _text[_at] == '\t' ||
                                      _text[_at] == '\n' || _text[_at] == '\r'))
            ++_at;
    }

    std::string_view _text;
    // Index of the next unread byte, never above _text.size().
    std::size_t _at = 0;
};

// A JSON string as Python writes it with ensure_ascii=False.
void write_string(std::string &out, std::string_view text) {
    static constexpr std::array<char, 16> HEX = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const int length = utf8_sequence(text, at);
            if (length < 0) {
                out += "\xEF\xBF\xBD";
                // The length is negative here; its magnitude is the number of bytes that the one
                // replacement character stands for.
                at += static_cast<std::size_t>(-length);
            } else {
                out.append(text.substr(at, static_cast<std::size_t>(length)));
                at += static_cast<std::size_t>(length);
            }
            continue;
        }
        ++at;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Declared ahead because objects and arrays write their members through it and it calls them in
// turn.
void write_value(std::string &out, const SettingValue &value, int level);

void write_newline(std::string &out, int level) {
    out += '\n';
    out.append(2 * static_cast<std::size_t>(level), ' ');
}

// `level` is the depth of the line the opening brace stands on: members go one level deeper and
// the closing brace returns to it. An empty map stays on one line as {}.
void write_object(std::string &out, const Settings &settings, int level) {
    if (settings.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (const auto &[key, value] : settings) {
        // The comma goes before each member but the first, so none is left trailing.
        out += first ? "" : ",";
        first = false;
        write_newline(out, level + 1);
        write_string(out, key);
        out += ": ";
        write_value(out, value, level + 1);
    }
    write_newline(out, level);
    out += '}';
}

void write_array(std::string &out, const SettingValue::Array &items, int level) {
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    bool first = true;
    for (const SettingValue &item : items) {
        out += first ? "" : ",";
        first = false;
        write_newline(out, level + 1);
        write_value(out, item, level + 1);
    }
    write_newline(out, level);
    out += ']';
}

void write_value(std::string &out, const SettingValue &value, int level) {
    if (value.is_null())
        out += "null";
    else if (value.is_bool())
        out += value.as_bool() ? "true" : "false";
    else if (value.is_number())
        out += value.as_number().text;
    else if (value.is_text())
        write_string(out, value.as_text());
    else if (value.is_array())
        write_array(out, value.as_array(), level);
    else
        write_object(out, value.as_object(), level);
}

} // namespace

std::optional<Settings> parse_settings(std::string_view text) {
    return Reader(text).document();
}

// `indent_level` affects only the lines after a line break; the first line gets no indentation of
// its own.
std::string json_text(const SettingValue &value, int indent_level) {
    std::string out;
    write_value(out, value, indent_level);
    return out;
}

std::string json_text(const Settings &settings, int indent_level) {
    std::string out;
    write_object(out, settings, indent_level);
    return out;
}

} // namespace telmir
