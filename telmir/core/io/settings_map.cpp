/*
 * Keeps settings as a list of members in the order they were added, with a hash index beside it
 * for lookup by key. An index slot holds a member's position plus one, 0 meaning free, and an
 * insertion makes room in the index before it appends the member. Numbers are held as text:
 * integers and doubles are spelled out when a value is built, and the text is converted only when
 * a double is asked for.
 */
#include "telmir/core/io/settings_map.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace telmir {

namespace {

constexpr std::size_t MIN_INDEX_SLOTS = 16;

std::size_t hash_of(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

// Whether a number text beyond the double range lies above it (true) or below the smallest
// subnormal (false): the sign of the decimal exponent of its first significant digit, which
// is hundreds away from zero whenever the conversion is out of range.
bool beyond_largest(std::string_view text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    long long position = 0; // decimal exponent of the first significant digit, so far
    bool seen_point = false;
    bool found = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            seen_point = true;
        } else if (!found && text[i] != '0') {
            // In 0.001 the two zeros after the point give -2 and this step makes it -3; in 123 the
            // digits after the first raise the position to 2.
            found = true;
            if (seen_point)
                --position;
        } else if (found && !seen_point) {
            ++position;
        } else if (!found && seen_point) {
            --position;
        }
    }
    long long exponent = 0;
    if (i < text.size()) {
        std::string_view digits = text.substr(i + 1);
        const bool negative = digits.starts_with('-');
        if (digits.starts_with('-') || digits.starts_with('+'))
            digits.remove_prefix(1);
        // An exponent too long to hold is far beyond any double either way.
        constexpr long long CAP = 1'000'000'000;
        // Capped at each step, so the multiplication cannot overflow however many digits follow.
        for (char c : digits)
            exponent = std::min(CAP, exponent * 10 + (c - '0'));
        if (negative)
            exponent = -exponent;
    }
    // 1e400 gives 0 + 400, above the range; 0.001e-400 gives -3 - 400, below it.
    return position + exponent > 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Settings

Settings::Settings(std::initializer_list<std::pair<std::string_view, SettingValue>> members) {
    // Goes through operator[], so a key listed twice keeps its first place and takes the last
    // value.
    for (const auto &[key, value] : members)
        (*this)[key] = value;
}

// The slot holding `key`, or the free slot where it would go. The index is never full.
std::size_t Settings::_slot_of(std::string_view key) const {
    // The slot count is a power of two, so the mask does the work of a modulo. The index must not
    // be empty here, or the mask would be meaningless.
    const std::size_t mask = _index.size() - 1;
    for (std::size_t slot = hash_of(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = _index[slot];
        if (entry == 0 || _members[entry - 1].key == key)
            return slot;
    }
}

void Settings::_grow_index() {
    // Sized for one member more than there are, at most half full: the 8th member still fits 16
    // slots, the 9th needs bit_ceil(18) = 32. The free slots left over are what ends the search in
    // _slot_of.
    const std::size_t slots = std::max(MIN_INDEX_SLOTS, std::bit_ceil(2 * (_members.size() + 1)));
    if (slots <= _index.size())
        return;
    // A key's slot depends on the mask, so a larger index is refilled from the members. Their keys
    // are distinct, so a free slot is sought without comparing.
    _index.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t m = 0; m < _members.size(); ++m) {
        std::size_t slot = hash_of(_members[m].key) & mask;
        while (_index[slot] != 0)
            slot = (slot + 1) & mask;
        _index[slot] = static_cast<std::uint32_t>(m + 1);
    }
}

const SettingValue *Settings::find(std::string_view key) const {
    // Before the first insertion there may be no index for _slot_of to search.
    if (_members.empty())
        return nullptr;
    const std::uint32_t entry = _index[_slot_of(key)];
    return entry == 0 ? nullptr : &_members[entry - 1].value;
}

SettingValue *Settings::find(std::string_view key) {
    return const_cast<SettingValue *>(std::as_const(*this).find(key));
}

const SettingValue &Settings::at(std::string_view key) const {
    const SettingValue *value = find(key);
    if (value == nullptr)
        throw std::out_of_range("No setting " + std::string(key));
    return *value;
}

SettingValue &Settings::operator[](std::string_view key) {
    if (SettingValue *value = find(key))
        return *value;
    // Entries are 32-bit and hold the position plus one, so the count must stay below what they
    // can express.
    if (_members.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("Too many settings");
    // Has to come before _slot_of, since growing moves the slots.
    _grow_index();
    _index[_slot_of(key)] = static_cast<std::uint32_t>(_members.size() + 1);
    _members.push_back(Member{std::string(key), SettingValue()});
    return _members.back().value;
}

bool operator==(const Settings &a, const Settings &b) {
    // Order counts: the same members added in another sequence compare unequal. The index is left
    // out, being derived from the members.
    return a._members == b._members;
}

// ---------------------------------------------------------------------------------------
// SettingValue

SettingValue::SettingValue(double value) {
    // JSON has no spelling for NaN or the infinities, so they are not stored as numbers.
    if (std::isfinite(value))
        _value = Number{python_float_text(value)};
}

SettingValue::Number SettingValue::_integer_number(std::int64_t value) {
    // Enough for any 64-bit integer, the longest taking 20 characters with its sign.
    std::array<char, 24> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return Number{std::string(buffer.data(), end)};
}

SettingValue::Number SettingValue::_integer_number(std::uint64_t value) {
    std::array<char, 24> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return Number{std::string(buffer.data(), end)};
}

bool SettingValue::is_integer() const noexcept {
    const Number *number = std::get_if<Number>(&_value);
    // Goes by spelling, not by value: 1.0 and 1e3 are not integers here.
    return number != nullptr && number->text.find_first_of(".eE") == std::string::npos;
}

double SettingValue::as_double() const {
    // std::get throws std::bad_variant_access when the value is not a number.
    return json_number_value(std::get<Number>(_value).text);
}

// ---------------------------------------------------------------------------------------
// Numbers

double json_number_value(std::string_view text) {
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars reports overflow and underflow by the same error and leaves `value` unchanged, so
    // the text decides: 1e400 becomes infinity, -1e-400 becomes -0.0.
    if (error == std::errc::result_out_of_range) {
        const double magnitude =
            beyond_largest(text) ? std::numeric_limits<double>::infinity() : 0.0;
        return text.starts_with('-') ? -magnitude : magnitude;
    }
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("Not a JSON number: " + std::string(text));
    return value;
}

std::string python_float_text(double value) {
    // The shortest digits that read back to the value, as d.ddde±x.
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::scientific)
                         .ptr;
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    std::string sign;
    if (mantissa.starts_with('-')) {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    // Drops the point, so 1.2345e+03 leaves the digits 12345 and the exponent 3.
    std::string digits(mantissa.substr(0, 1));
    if (mantissa.size() > 2)
        digits += mantissa.substr(2);
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    // from_chars takes a minus sign but no plus, so a plus is skipped.
    std::from_chars(exponent_text.data() + (exponent_text.starts_with('+') ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    // Python's repr changes to an exponent at these bounds: 0.0001 stays plain, 0.00001 becomes
    // 1e-05, and 1e16 becomes 1e+16. The exponent has at least two digits.
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        const int magnitude = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        out += (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
        return out;
    }
    if (exponent < 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // Digits before the point: 1234.5 has exponent 3, so 4 of 12345 go in front. For 100 the
    // single digit 1 is padded to 3 places and gets ".0", which keeps it a float when read back.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole)
        return sign + digits + std::string(whole - digits.size(), '0') + ".0";
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

} // namespace telmir
