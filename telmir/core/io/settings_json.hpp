// The settings map as JSON text: a strict reader and the writer of the file's exact format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "telmir/core/io/settings_map.hpp"

namespace telmir {

// Containers nested deeper than this are refused, so that neither reading nor writing a
// hand-made file can exhaust the stack.
inline constexpr int MAX_SETTINGS_DEPTH = 64;

// The object a JSON text holds, or no value when the text is not one JSON object: invalid
// UTF-8 anywhere, a byte-order mark, comments, trailing commas or text, NaN or Infinity,
// control characters in strings, lone surrogate escapes, or nesting beyond
// MAX_SETTINGS_DEPTH. Numbers keep their text, however large; a key given twice keeps its
// first place and its last value.
std::optional<Settings> parse_settings(std::string_view text);

// A value as the settings file writes it (`indent_level` levels deep): two-space
// indentation, one member or item per line, ": " after keys, non-ASCII characters as they
// are, "\n" line breaks, no final line break. This is Python's json.dumps(value, indent=2,
// ensure_ascii=False). Invalid UTF-8 in a string, which only the program itself can put
// there, is written as U+FFFD as Python's "replace" decoding does.
std::string json_text(const SettingValue &value, int indent_level = 0);
std::string json_text(const Settings &settings, int indent_level = 0);

} // namespace telmir
