// The settings file config/settings.json: read strictly and safely, written to the byte.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "telmir/core/io/settings_map.hpp"

namespace telmir {

// Largest settings file read. The program's own file holds a few hundred bytes; anything
// beyond this is not one it wrote, and reading it must not hold up start-up.
inline constexpr std::size_t MAX_SETTINGS_BYTES = std::size_t{8} << 20;

struct LoadedSettings {
    Settings settings;
    // A file was there but could not be used: not a regular file, larger than
    // MAX_SETTINGS_BYTES, unreadable, or not one JSON object. A missing file is not damaged.
    bool damaged = false;
};

// config/settings.json under folders(root). A missing or damaged file gives an empty map;
// never throws for what the file holds or is.
LoadedSettings read_settings_file(const std::filesystem::path &root = {});

// The map alone of read_settings_file.
Settings load_settings(const std::filesystem::path &root = {});

// Moves config/settings.json aside to config/settings.json.damaged, replacing an older copy,
// so that the next save cannot destroy what the user wrote; returns the new path. Throws
// std::runtime_error when the file cannot be moved.
std::filesystem::path keep_damaged_settings(const std::filesystem::path &root = {});

// The settings file's exact text for a map: two-space indent, UTF-8, the platform's line
// separator, no final line break.
std::string settings_text(const Settings &settings);

// Writes config/settings.json through config/settings.tmp, flushed to disk and renamed over
// the old file in one step. Throws std::runtime_error; the previous file then stays intact.
void save_settings(const Settings &settings, const std::filesystem::path &root = {});

} // namespace telmir
