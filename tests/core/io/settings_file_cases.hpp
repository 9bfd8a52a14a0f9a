// What the settings file's tests share on every system: what may sit at config/settings.json
// on any of them, and the check that a failed save keeps the file it would have replaced.
#pragma once

#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/io/storage.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace telmir::test {

struct SettingsRoot : TempDir {
    SettingsRoot() : TempDir("telmir-settings") {}
};

inline void write_new_bytes(const std::filesystem::path &path, std::string_view bytes) {
    // A new file rather than a truncated one: ext4 flushes truncated-and-rewritten files on
    // close, which would make the many small writes of the fuzz run slow.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `make` puts something at the settings file's name; loading it gives `keys` keys and says
// whether it was `damaged`.
struct SpecialSettingsFile {
    const char *name;
    std::function<void(const std::filesystem::path &)> make;
    bool damaged;
    std::size_t keys;
};

inline std::vector<SpecialSettingsFile> shared_special_settings_files() {
    namespace fs = std::filesystem;
    const std::string fits = "{\"pad\": \"" + std::string(MAX_SETTINGS_BYTES - 11, 'x') + "\"}";
    return {
        {"folder", [](const fs::path &f) { fs::create_directory(f); }, true, 0},
        {"one byte too large", [fits](const fs::path &f) { write_new_bytes(f, fits + " "); }, true,
         0},
        {"as large as allowed", [fits](const fs::path &f) { write_new_bytes(f, fits); }, false, 1},
    };
}

// Loading returns at once; what is damaged is moved aside as it is (a link stays a link), and
// the next save finds nothing in its way.
inline void expect_special_settings_file(const SpecialSettingsFile &c) {
    namespace fs = std::filesystem;
    SCOPED_TRACE(c.name);
    SettingsRoot temp;
    folders(temp.path());
    const fs::path file = temp.path() / "config" / "settings.json";
    c.make(file);
    const fs::file_status kind = fs::symlink_status(file);
    const LoadedSettings loaded = read_settings_file(temp.path());
    EXPECT_EQ(loaded.damaged, c.damaged);
    EXPECT_EQ(loaded.settings.size(), c.keys);
    if (c.damaged) {
        const fs::path kept = keep_damaged_settings(temp.path());
        EXPECT_EQ(fs::symlink_status(kept).type(), kind.type());
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        save_settings(Settings{{"language", "ru"}}, temp.path());
    }
}

// A save that fails raises an error whose text holds `reason`, and the file stays as it was.
inline void expect_save_fails_keeping(const std::filesystem::path &root, std::string_view reason) {
    const std::string before = read_bytes(root / "config" / "settings.json");
    try {
        save_settings(Settings{{"language", "en"}}, root);
        ADD_FAILURE() << "save_settings did not fail";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
    EXPECT_EQ(read_bytes(root / "config" / "settings.json"), before);
}

} // namespace telmir::test
