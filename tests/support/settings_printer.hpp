// Settings values in test failure messages as the JSON they stand for.
#pragma once

#include <ostream>

#include "telmir/core/io/settings_json.hpp"

namespace telmir {

inline void PrintTo(const SettingValue &value, std::ostream *out) {
    *out << json_text(value);
}

inline void PrintTo(const Settings &settings, std::ostream *out) {
    *out << json_text(settings);
}

} // namespace telmir
