#include "telmir/core/io/settings_file.hpp"

#include "telmir/core/io/storage.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace telmir {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_SETTINGS_DEPTH = 64;

bool read_bytes(const fs::path &path, std::string &bytes) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return false;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    } catch (const std::exception &) {
        return false; // a read error (for example a folder in place of the file)
    }
}

} // namespace

Settings load_settings(const fs::path &root) {
    std::string bytes;
    if (!read_bytes(folders(root) / "config" / "settings.json", bytes)) {
        return Settings::object();
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return Settings::object(); // a byte-order mark is not part of the format
    }
    if (bytes.find('\0') != std::string::npos) {
        return Settings::object(); // the parser would take a NUL byte for the end of the text
    }
    // Deep nesting is refused here, so that writing the map back cannot exhaust the stack.
    const auto limit_depth = [](int depth, Settings::parse_event_t, Settings &) {
        if (depth > MAX_SETTINGS_DEPTH) {
            throw std::runtime_error("settings nested too deeply");
        }
        return true;
    };
    try {
        Settings settings = Settings::parse(bytes, limit_depth);
        return settings.is_object() ? settings : Settings::object();
    } catch (const std::exception &) {
        return Settings::object();
    }
}

std::string settings_text(const Settings &settings) {
    // Invalid UTF-8 can only come from the program itself; it is replaced, not fatal.
    return platform_lines(settings.dump(2, ' ', false, Settings::error_handler_t::replace));
}

void save_settings(const Settings &settings, const fs::path &root) {
    const fs::path config = folders(root) / "config";
    const fs::path target = config / "settings.json";
    const fs::path temporary = fs::path(target).replace_extension(".tmp");
    write_durably(temporary, settings_text(settings));
    replace_file(temporary, target);
}

} // namespace telmir
