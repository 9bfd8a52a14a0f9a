// The settings map: a JSON object whose members keep the order in which their keys entered
// it, found by key through a hash index, with numbers kept as they were written.
//
// Numbers keep their text so that a key the program does not use goes back to the file
// exactly as the user wrote it (a 30-digit integer keeps its digits, 1e400 stays 1e400); the
// program reads a number as the nearest double, beyond the double range as an infinity.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace telmir {

class SettingValue;

// A JSON object: members in insertion order, each key once. Looking a key up costs the same
// for any number of members, so a file of many keys reads in time linear in its size.
class Settings {
public:
    struct Member;
    using const_iterator = std::vector<Member>::const_iterator;

    // Declared here and defaulted once Member is complete, since a value holds a Settings
    // and a Settings holds values: some compilers would otherwise need Member too early.
    Settings();
    Settings(const Settings &);
    Settings(Settings &&) noexcept;
    Settings &operator=(const Settings &);
    Settings &operator=(Settings &&) noexcept;
    ~Settings();
    // Members in the order given; a repeated key keeps its first place and its last value.
    Settings(std::initializer_list<std::pair<std::string_view, SettingValue>> members);

    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

    // The value under `key`, or nullptr when the key is absent (JSON null is a value).
    const SettingValue *find(std::string_view key) const;
    SettingValue *find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value under `key`; throws std::out_of_range when the key is absent.
    const SettingValue &at(std::string_view key) const;
    // The value under `key`, appended as null at the end when the key is absent.
    SettingValue &operator[](std::string_view key);

    // The same members with equal values in the same order.
    friend bool operator==(const Settings &a, const Settings &b);

private:
    std::size_t _slot_of(std::string_view key) const;
    void _grow_index();

    std::vector<Member> _members;
    // Open addressing over _members: a slot holds a member's position + 1, 0 when free. Its
    // size is a power of two at least twice the member count, so probes stay short.
    std::vector<std::uint32_t> _index;
};

// One JSON value: null, a boolean, a number (its text as written), a string, an array or an
// object.
class SettingValue {
public:
    using Array = std::vector<SettingValue>;

    // A number by the text it is written with, e.g. "17200.0" or "1e400"; the text must be
    // a JSON number, since it goes to the file as it is.
    struct Number {
        std::string text;
        friend bool operator==(const Number &, const Number &) = default;
    };

    SettingValue() noexcept = default; // null
    SettingValue(std::nullptr_t) noexcept {}
    SettingValue(bool value) : _value(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) SettingValue(T value) {
        if constexpr (std::is_signed_v<T>)
            _value = _integer_number(static_cast<std::int64_t>(value));
        else
            _value = _integer_number(static_cast<std::uint64_t>(value));
    }
    // The shortest text that reads back to the same double, with ".0" on whole values
    // (17200.0), as Python writes floats. NaN and infinities have no JSON text: they become
    // null, so that the file stays readable.
    SettingValue(double value);
    SettingValue(float value) : SettingValue(static_cast<double>(value)) {}
    SettingValue(const char *text) : _value(std::string(text)) {}
    SettingValue(std::string_view text) : _value(std::string(text)) {}
    SettingValue(std::string text) : _value(std::move(text)) {}
    SettingValue(Number number) : _value(std::move(number)) {}
    SettingValue(Array items) : _value(std::move(items)) {}
    SettingValue(Settings members) : _value(std::move(members)) {}

    bool is_null() const noexcept { return std::holds_alternative<std::monostate>(_value); }
    bool is_bool() const noexcept { return std::holds_alternative<bool>(_value); }
    bool is_number() const noexcept { return std::holds_alternative<Number>(_value); }
    bool is_text() const noexcept { return std::holds_alternative<std::string>(_value); }
    bool is_array() const noexcept { return std::holds_alternative<Array>(_value); }
    bool is_object() const noexcept { return std::holds_alternative<Settings>(_value); }
    // A number written without fraction or exponent ("12", "-3", a 30-digit integer).
    bool is_integer() const noexcept;

    // The value of the kind asked for; throws std::bad_variant_access for another kind.
    bool as_bool() const { return std::get<bool>(_value); }
    const Number &as_number() const { return std::get<Number>(_value); }
    const std::string &as_text() const { return std::get<std::string>(_value); }
    const Array &as_array() const { return std::get<Array>(_value); }
    const Settings &as_object() const { return std::get<Settings>(_value); }
    // A number as the nearest double: beyond the double range an infinity of its sign, below
    // the smallest subnormal a zero of its sign. Throws std::bad_variant_access for another
    // kind.
    double as_double() const;

    friend bool operator==(const SettingValue &a, const SettingValue &b) {
        return a._value == b._value;
    }

private:
    static Number _integer_number(std::int64_t value);
    static Number _integer_number(std::uint64_t value);

    std::variant<std::monostate, bool, Number, std::string, Array, Settings> _value;
};

struct Settings::Member {
    std::string key;
    SettingValue value;
    friend bool operator==(const Member &, const Member &) = default;
};

inline Settings::Settings() = default;
inline Settings::Settings(const Settings &) = default;
inline Settings::Settings(Settings &&) noexcept = default;
inline Settings &Settings::operator=(const Settings &) = default;
inline Settings &Settings::operator=(Settings &&) noexcept = default;
inline Settings::~Settings() = default;
inline std::size_t Settings::size() const noexcept {
    return _members.size();
}
inline bool Settings::empty() const noexcept {
    return _members.empty();
}
inline Settings::const_iterator Settings::begin() const noexcept {
    return _members.begin();
}
inline Settings::const_iterator Settings::end() const noexcept {
    return _members.end();
}

// The double a JSON number text stands for, as SettingValue::as_double reads it. The text
// must be a JSON number.
double json_number_value(std::string_view text);

// The text Python's repr gives a double: the shortest digits that read back to it, in fixed
// notation with ".0" on whole values from 1e-4 up to 1e16, in exponent notation ("1e-05",
// "1e+16") beyond. Only for finite values.
std::string python_float_text(double value);

} // namespace telmir
