#include "telmir/core/io/stored_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace telmir {

namespace {

using Json = nlohmann::ordered_json;

const Json *find(const Settings &cfg, std::string_view key) {
    if (!cfg.is_object())
        return nullptr;
    const auto it = cfg.find(key);
    return it == cfg.end() ? nullptr : &*it;
}

// Whole numbers outside the int range saturate instead of overflowing the conversion.
int saturate_int(double value) {
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(value, lo, hi)));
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
    const Json *v = find(cfg, key);
    if (v == nullptr || !v->is_number())
        return fallback;
    if (v->is_number_integer()) {
        if (v->is_number_unsigned()) {
            const auto u = v->get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(u);
        }
        const auto i = v->get<std::int64_t>();
        return static_cast<int>(std::clamp<std::int64_t>(i, std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    }
    const double d = v->get<double>();
    return std::isnan(d) ? fallback : saturate_int(d);
}

double stored_number(const Settings &cfg, std::string_view key, double fallback) {
    const Json *v = find(cfg, key);
    if (v == nullptr || !v->is_number())
        return fallback;
    const double d = v->get<double>();
    return std::isfinite(d) ? d : fallback;
}

bool stored_bool(const Settings &cfg, std::string_view key, bool fallback) {
    const Json *v = find(cfg, key);
    return v != nullptr && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string stored_text(const Settings &cfg, std::string_view key, std::string_view fallback) {
    const Json *v = find(cfg, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

bool is_falsy(const nlohmann::ordered_json &value) {
    switch (value.type()) {
    case Json::value_t::null:
        return true;
    case Json::value_t::boolean:
        return !value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value.get<double>() == 0.0;
    case Json::value_t::string:
        return value.get_ref<const std::string &>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return value.empty();
    default:
        return false;
    }
}

std::optional<double> frequency_value(const nlohmann::ordered_json &value) {
    std::optional<double> number;
    if (value.is_boolean())
        number = value.get<bool>() ? 1.0 : 0.0;
    else if (value.is_number())
        number = value.get<double>();
    else if (value.is_string())
        number = parse_number(value.get_ref<const std::string &>());
    if (number && !std::isfinite(*number))
        return std::nullopt;
    return number;
}

} // namespace telmir
