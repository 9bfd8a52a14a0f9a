/*
 * Moves typed values between the settings map and the program, with one overload pair per key
 * type, so the descriptor passed in selects the conversion. Reads leave the map unchanged and
 * settle on the key's fallback, none or false; limits and choices are applied only here. Writes go
 * through operator[], which keeps a present key's place, and check nothing.
 */
#include "telmir/core/io/settings_table.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "telmir/core/io/stored_values.hpp"

namespace telmir {

int stored(const Settings &cfg, const IntSetting &key) {
    const int value = stored_int(cfg, key.name, key.fallback);
    // The fallback passes through the limits too. A stored volume of 150 gives 100, while a
    // channel of 5 (Keep) stays 5.
    return key.beyond == Beyond::Clamp ? key.limited(value) : value;
}

int stored(const Settings &cfg, const ChoiceSetting &key) {
    // NaN equals no choice, so a missing key falls through to key.fallback. Comparing as doubles
    // keeps 100.5 from being truncated to the choice 100.
    const double value = stored_number(cfg, key.name, std::numeric_limits<double>::quiet_NaN());
    const auto match = std::find_if(key.choices.begin(), key.choices.end(), [value](int choice) {
        return static_cast<double>(choice) == value;
    });
    return match == key.choices.end() ? key.fallback : *match;
}

bool stored(const Settings &cfg, const BoolSetting &key) {
    return stored_bool(cfg, key.name, key.fallback);
}

std::string stored(const Settings &cfg, const TextSetting &key) {
    return stored_text(cfg, key.name, key.fallback);
}

std::optional<int> stored(const Settings &cfg, const DeviceSetting &key) {
    return stored_device(cfg, key.name);
}

double stored(const Settings &cfg, const FrequencySetting &key) {
    const SettingValue *value = cfg.find(key.name);
    return value == nullptr ? key.fallback : frequency_value(*value).value_or(key.fallback);
}

bool stored(const Settings &cfg, const MarkSetting &key) {
    const SettingValue *value = cfg.find(key.name);
    return value != nullptr && !is_falsy(*value);
}

// The value is written unclamped; limits act on the next read.
void store(Settings &cfg, const IntSetting &key, int value) {
    cfg[key.name] = value;
}

void store(Settings &cfg, const ChoiceSetting &key, int value) {
    cfg[key.name] = value;
}

void store(Settings &cfg, const BoolSetting &key, bool value) {
    cfg[key.name] = value;
}

void store(Settings &cfg, const TextSetting &key, std::string_view value) {
    cfg[key.name] = value;
}

void store(Settings &cfg, const DeviceSetting &key, std::optional<int> value) {
    // None is written as null instead of removing the key, which so keeps its place.
    cfg[key.name] = value ? SettingValue(*value) : SettingValue(nullptr);
}

void store(Settings &cfg, const FrequencySetting &key, double value) {
    // A NaN or infinity becomes null in the map, so it reads back as the fallback.
    cfg[key.name] = value;
}

void store(Settings &cfg, const MarkSetting &key) {
    cfg[key.name] = true;
}

} // namespace telmir
