// The settings file config/settings.json: the map the window holds, read from and written to
// the file.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace telmir {

// The settings map: keys keep the order in which they entered it, unknown keys included.
using Settings = nlohmann::ordered_json;

// config/settings.json as a map. A missing, unreadable or damaged file, or one whose
// top-level value is not an object, gives an empty map; never throws for file contents.
Settings load_settings(const std::filesystem::path &root = {});

// The settings file's exact text for a map (two-space indent, UTF-8, no final line break).
std::string settings_text(const Settings &settings);

// Writes config/settings.json through config/settings.tmp, flushed to disk and renamed over
// the old file in one step. Throws std::runtime_error; the previous file then stays intact.
void save_settings(const Settings &settings, const std::filesystem::path &root = {});

} // namespace telmir
