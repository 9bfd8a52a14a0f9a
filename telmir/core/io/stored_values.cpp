/*
 * Reads single settings values as C++ types without trusting what the file holds under a key. The
 * stored_ functions look the key up, check the type of the value and give the fallback, or no
 * value, when it is absent or of another type. They differ in how they treat numbers out of range:
 * stored_int saturates, while stored_number and stored_device refuse. is_falsy and frequency_value
 * take a value already found and accept several types.
 */
#include "telmir/core/io/stored_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace telmir {

namespace {

// Whole numbers outside the int range saturate instead of overflowing the conversion.
int saturate_int(double value) {
    // Both int limits are exact as doubles. The clamp comes before the cast because converting a
    // double outside the int range is undefined: 3e9 gives 2147483647, and -2.7 gives -2.
    constexpr double LO = std::numeric_limits<int>::min();
    constexpr double HI = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(value, LO, HI)));
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<double> parse_number(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    // from_chars takes a leading '-' but no '+', so the sign is read here and applied at the end.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // A second sign ("+-5") is not a number.
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole text must be used up: "14.1 MHz" stops after "14.1" and is no number. This test
    // can precede the range check because from_chars moves the end past an out-of-range number
    // too.
    if (end != text.data() + text.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Well-formed but beyond double: strtod saturates to infinity or rounds toward zero.
        value = std::strtod(std::string(text).c_str(), nullptr);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace

int stored_int(const Settings &cfg, std::string_view key, int fallback) {
    const SettingValue *v = cfg.find(key);
    if (v == nullptr || !v->is_number())
        return fallback;
    if (v->is_integer()) {
        // Integers are read exactly; past 64 bits they saturate by their sign.
        const std::string &text = v->as_number().text;
        // Integers are parsed from their text, not through double. A 20-digit negative number
        // overflows 64 bits, becomes the int64 minimum and is then clamped to the int minimum.
        std::int64_t i = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), i);
        if (error == std::errc::result_out_of_range)
            i = text.starts_with('-') ? std::numeric_limits<std::int64_t>::min()
                                      : std::numeric_limits<std::int64_t>::max();
        return static_cast<int>(std::clamp<std::int64_t>(i, std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    }
    return saturate_int(v->as_double());
}

double stored_number(const Settings &cfg, std::string_view key, double fallback) {
    const SettingValue *v = cfg.find(key);
    if (v == nullptr || !v->is_number())
        return fallback;
    const double d = v->as_double();
    return std::isfinite(d) ? d : fallback;
}

std::optional<int> stored_device(const Settings &cfg, std::string_view key) {
    const SettingValue *v = cfg.find(key);
    if (v == nullptr || !v->is_number())
        return std::nullopt;
    const double d = v->as_double();
    // 2.0 passes as 2 and 2.5 does not. Infinity equals its own truncation, so the range tests are
    // what reject it and keep the cast defined.
    if (std::trunc(d) == d && d >= std::numeric_limits<int>::min() &&
        d <= std::numeric_limits<int>::max())
        return static_cast<int>(d);
    return std::nullopt;
}

bool stored_bool(const Settings &cfg, std::string_view key, bool fallback) {
    const SettingValue *v = cfg.find(key);
    return v != nullptr && v->is_bool() ? v->as_bool() : fallback;
}

std::string stored_text(const Settings &cfg, std::string_view key, std::string_view fallback) {
    const SettingValue *v = cfg.find(key);
    return v != nullptr && v->is_text() ? v->as_text() : std::string(fallback);
}

bool is_falsy(const SettingValue &value) {
    if (value.is_null())
        return true;
    if (value.is_bool())
        return !value.as_bool();
    // Negative zero compares equal to 0.0 and so counts as false; the text "0" is not empty and
    // counts as true.
    if (value.is_number())
        return value.as_double() == 0.0;
    if (value.is_text())
        return value.as_text().empty();
    if (value.is_array())
        return value.as_array().empty();
    return value.as_object().empty();
}

std::optional<double> frequency_value(const SettingValue &value) {
    std::optional<double> number;
    if (value.is_bool())
        number = value.as_bool() ? 1.0 : 0.0;
    else if (value.is_number())
        number = value.as_double();
    else if (value.is_text())
        number = parse_number(value.as_text());
    // parse_number can return infinity, from "1e999" or a literal "inf", so the finite check
    // covers texts as well as JSON numbers. " +7.1 " gives 7.1.
    if (number && !std::isfinite(*number))
        return std::nullopt;
    return number;
}

} // namespace telmir
