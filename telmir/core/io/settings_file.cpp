/*
 * Turns config/settings.json under a root folder into a Settings map and back. Reading limits the
 * size, tells a missing file from an unusable one and passes the bytes to parse_settings. Saving
 * writes the whole text to a temporary file and only then puts it in place of the real one. The
 * path comes from settings_path throughout, so reading, saving and setting aside agree on it.
 */
#include "telmir/core/io/settings_file.hpp"

#include "telmir/core/io/settings_json.hpp"
#include "telmir/core/io/storage.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/regular_file.hpp"

#include <optional>
#include <utility>

namespace telmir {

namespace fs = std::filesystem;

namespace {

fs::path settings_path(const fs::path &root) {
    return folders(root) / "config" / "settings.json";
}

} // namespace

LoadedSettings read_settings_file(const fs::path &root) {
    FileBytes file = read_regular_file(settings_path(root), MAX_SETTINGS_BYTES);
    if (file.result == FileRead::Missing)
        return {};
    if (file.result != FileRead::Done)
        return {Settings(), true};
    std::optional<Settings> settings = parse_settings(file.bytes);
    if (!settings)
        return {Settings(), true};
    return {std::move(*settings), false};
}

Settings load_settings(const fs::path &root) {
    return read_settings_file(root).settings;
}

fs::path keep_damaged_settings(const fs::path &root) {
    const fs::path file = settings_path(root);
    fs::path kept = file;
    // Appends to the full name; replace_extension would drop ".json".
    kept += ".damaged";
    replace_file(file, kept);
    return kept;
}

std::string settings_text(const Settings &settings) {
    return platform_lines(json_text(settings));
}

void save_settings(const Settings &settings, const fs::path &root) {
    const fs::path target = settings_path(root);
    // In the target's own folder, so the replacement need not cross file systems.
    const fs::path temporary = fs::path(target).replace_extension(".tmp");
    // A new file under the temporary name: a link left there is removed, never written
    // through, and a failed write leaves no empty settings.tmp behind.
    write_new_durably(temporary, settings_text(settings));
    replace_file(temporary, target);
}

} // namespace telmir
