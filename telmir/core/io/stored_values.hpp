// Typed reads of the settings map's values, on which the table of keys (settings_table.hpp)
// builds; the program reads its keys through that table. A hand-edited file may hold any JSON
// value under a key; a value of a type the key does not take reads as the key's default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "telmir/core/io/settings_map.hpp"

namespace telmir {

// A JSON number (not a boolean), clamped into the int range and truncated toward zero;
// numbers beyond the double range saturate like infinities.
int stored_int(const Settings &cfg, std::string_view key, int fallback);
// A finite JSON number (not a boolean) as a double; one beyond the double range reads as
// the fallback.
double stored_number(const Settings &cfg, std::string_view key, double fallback);
// A stored PortAudio device index (`input`, `output`): a JSON number with a whole value in the
// int range. No value for an absent key, `null`, and anything else a hand-edited file may hold
// (a text, a fraction, a boolean), which the program then treats as no device chosen.
std::optional<int> stored_device(const Settings &cfg, std::string_view key);
// A JSON boolean.
bool stored_bool(const Settings &cfg, std::string_view key, bool fallback);
// A JSON string.
std::string stored_text(const Settings &cfg, std::string_view key, std::string_view fallback);

// Whether a value counts as false: null, false, a zero number, an empty text, array or object.
bool is_falsy(const SettingValue &value);

// A stored receive frequency as a number: a JSON number, a text that reads as a number
// (surrounding blanks allowed), or true/false as 1 and 0. No value for anything else and for
// non-finite results, numbers beyond the double range included.
std::optional<double> frequency_value(const SettingValue &value);

} // namespace telmir
