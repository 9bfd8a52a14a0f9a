#include "telmir/core/i18n/i18n.hpp"

#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/core/platform/regular_file.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

#include <fmt/args.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

// A number written with another decimal separator than the point ("17,200" in Russian): the
// field's format is kept as given and applied to the number first.
struct LocalDecimal {
    double value;
    char point;
};

template <> struct fmt::formatter<LocalDecimal> {
    std::string field_format;

    constexpr auto parse(fmt::format_parse_context &ctx) {
        auto it = ctx.begin();
        while (it != ctx.end() && *it != '}')
            ++it;
        field_format.assign(ctx.begin(), it);
        return it;
    }

    template <typename Context> auto format(const LocalDecimal &number, Context &ctx) const {
        std::string text = fmt::format(fmt::runtime("{:" + field_format + "}"), number.value);
        std::replace(text.begin(), text.end(), '.', number.point);
        return std::copy(text.begin(), text.end(), ctx.out());
    }
};

namespace telmir {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Widest field and most decimals a catalogue text may ask for. A larger number is a typo
// or worse: "{frequency:>2000000000.3f}" would ask the formatter for two gigabytes.
constexpr int MAX_FIELD_WIDTH = 64;

// Throws unless every number written in a field's conversion and format options (its width,
// its precision) is at most MAX_FIELD_WIDTH. Fields nested in the options ("{x:{width}}")
// are left to the formatter.
void check_field_bounds(std::string_view options) {
    int depth = 0;
    int number = 0;
    for (const char c : options) {
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        const bool digit = depth == 0 && c >= '0' && c <= '9';
        number = digit ? std::min(number * 10 + (c - '0'), MAX_FIELD_WIDTH + 1) : 0;
        if (number > MAX_FIELD_WIDTH) {
            throw std::runtime_error("Field too wide in language text");
        }
    }
}

// The names of a text's replacement fields: the text between '{' and the first '!', ':' or
// '}'. "{{" and "}}" are literal braces; nested fields inside the format options
// ("{x:{width}}") belong to their outer field. Throws for an unmatched brace and for a
// field that check_field_bounds refuses.
std::set<std::string, std::less<>> placeholder_names(std::string_view text) {
    std::set<std::string, std::less<>> names;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            i += 2;
            continue;
        }
        if (c == '}') {
            throw std::runtime_error("Single '}' in language text");
        }
        if (c != '{') {
            ++i;
            continue;
        }
        const std::size_t name_end = text.find_first_of("!:}{", i + 1);
        if (name_end == std::string_view::npos || text[name_end] == '{') {
            throw std::runtime_error("Unmatched '{' in language text");
        }
        names.emplace(text.substr(i + 1, name_end - i - 1));
        int depth = 1;
        std::size_t j = name_end;
        for (; j < text.size(); ++j) {
            if (text[j] == '{') {
                ++depth;
            } else if (text[j] == '}' && --depth == 0) {
                break;
            }
        }
        if (j == text.size()) {
            throw std::runtime_error("Unmatched '{' in language text");
        }
        check_field_bounds(text.substr(name_end, j - name_end));
        i = j + 1;
    }
    return names;
}

bool placeholders_match(std::string_view source, std::string_view translation) {
    return placeholder_names(source) == placeholder_names(translation);
}

bool valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        unsigned lo = 0x80;
        unsigned hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            lo = b == 0xE0 ? 0xA0 : 0x80; // no overlong forms
            hi = b == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        } else {
            return false;
        }
        if (bytes.size() - i <= extra) {
            return false; // truncated sequence
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            const unsigned low = k == 1 ? lo : 0x80;
            const unsigned high = k == 1 ? hi : 0xBF;
            if (next < low || next > high) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

// The program's own catalogues hold some ten kilobytes; a file of many megabytes is none the
// program wrote, and reading it must not hold up start-up.
constexpr std::size_t MAX_CATALOGUE_BYTES = std::size_t{4} << 20;

// The whole file, only when it is a regular file of at most MAX_CATALOGUE_BYTES: a FIFO is never
// waited on and a link to a device never read without end.
std::string read_file(const fs::path &path) {
    FileBytes file = read_regular_file(path, MAX_CATALOGUE_BYTES);
    switch (file.result) {
    case FileRead::Done:
        return std::move(file.bytes);
    case FileRead::Missing:
        throw std::runtime_error(fmt::format("Cannot read {}: no such file", path.string()));
    case FileRead::NotRegular:
        throw std::runtime_error(fmt::format("Cannot read {}: not a regular file", path.string()));
    case FileRead::TooLarge:
        throw std::runtime_error(fmt::format("Cannot read {}: larger than {} MB", path.string(),
                                             MAX_CATALOGUE_BYTES >> 20));
    case FileRead::Failed:
        break;
    }
    throw std::runtime_error(fmt::format("Cannot read {}: the file cannot be read", path.string()));
}

// Text files are written with the platform's line separator, whatever the source used.
std::string platform_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n' || text[i] == '\r') {
            out += line_separator();
        } else {
            out += text[i];
        }
    }
    return out;
}

// Makes the user's copy of a packaged catalogue unless one exists; never replaces a file and
// never reports, since a missing copy only means the packaged texts are used.
void copy_once(const fs::path &packaged, const fs::path &user) {
    std::error_code error;
    fs::create_directories(user.parent_path(), error);
    if (error || fs::exists(user, error)) {
        return;
    }
    std::string text;
    try {
        text = platform_lines(read_file(packaged));
    } catch (const std::exception &) {
        return;
    }
    if (!valid_utf8(text)) {
        return;
    }
    try {
        std::optional<SystemFile> file = create_new_file(user);
        if (!file) {
            return; // made meanwhile
        }
        file->write(text);
        file->close();
    } catch (const SystemFileError &) {
        remove_quietly(user); // a half-written copy would hide later fixes of the packaged one
    }
}

template <typename Arg>
void push_value(fmt::dynamic_format_arg_store<fmt::format_context> &store, const char *name,
                const Arg &value) {
    store.push_back(fmt::arg(name, value));
}

std::string format_with(std::string_view text, std::span<const NamedValue> values,
                        bool integers_as_float, char point) {
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    for (const auto &named : values) {
        const std::string &name = named.name;
        std::visit(
            [&](const auto &v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    if (integers_as_float && point != '.') {
                        push_value(store, name.c_str(),
                                   LocalDecimal{static_cast<double>(v), point});
                        return;
                    }
                    if (integers_as_float) {
                        push_value(store, name.c_str(), static_cast<double>(v));
                        return;
                    }
                }
                if constexpr (std::is_same_v<T, double>) {
                    if (point != '.') {
                        push_value(store, name.c_str(), LocalDecimal{v, point});
                        return;
                    }
                }
                push_value(store, name.c_str(), v);
            },
            named.value.value());
    }
    return fmt::vformat(text, store);
}

} // namespace

char decimal_point(std::string_view code) noexcept {
    return code == "ru" ? ',' : '.';
}

Catalog read_catalog(const fs::path &path) {
    std::string bytes = read_file(path);
    if (std::string_view(bytes).starts_with(BOM)) {
        bytes.erase(0, BOM.size());
    }
    if (bytes.find('\0') != std::string::npos) {
        // The parser would take a NUL byte for the end of the text and ignore what follows.
        throw std::runtime_error(fmt::format("{}: NUL byte in language catalogue", path.string()));
    }
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception &error) {
        throw std::runtime_error(fmt::format("{}: {}", path.string(), error.what()));
    }
    if (!document.is_object() || !document.contains("strings")) {
        throw std::runtime_error("Invalid language catalogue");
    }
    const auto &strings = document["strings"];
    if (!strings.is_object()) {
        throw std::runtime_error("Invalid language catalogue");
    }
    Catalog catalog;
    for (const auto &[source, translation] : strings.items()) {
        if (!translation.is_string()) {
            throw std::runtime_error("Invalid language catalogue");
        }
        catalog.emplace(source, translation.get<std::string>());
    }
    for (const auto &[source, translation] : catalog) {
        bool match = false;
        try {
            match = placeholders_match(source, translation);
        } catch (const std::runtime_error &) {
            match = false; // a malformed text fails the catalogue like a mismatch
        }
        if (!match) {
            throw std::runtime_error("Language placeholders do not match");
        }
    }
    return catalog;
}

fs::path packaged_language_dir() {
    return resource_dir() / "language";
}

std::string format_named(std::string_view text, std::span<const NamedValue> values, char point) {
    try {
        return format_with(text, values, false, point);
    } catch (const fmt::format_error &) {
        // Integers accept the float presentations ("{db:.1f}" with a whole number).
    }
    try {
        return format_with(text, values, true, point);
    } catch (const fmt::format_error &error) {
        throw std::runtime_error(fmt::format("Cannot format \"{}\": {}", text, error.what()));
    }
}

Language::Language(const fs::path &root, std::string_view code, const fs::path &packaged_dir)
    : _root(root.empty() ? data_root() : root) {
    const fs::path user_dir = _root / "language";
    for (const auto &language : LANGUAGES) {
        const std::string name = std::string(language.code) + ".json";
        copy_once(packaged_dir / name, user_dir / name);
        Catalog strings = read_catalog(packaged_dir / name); // a broken packaged file is fatal
        try {
            for (auto &[source, translation] : read_catalog(user_dir / name)) {
                strings.insert_or_assign(source, std::move(translation));
            }
        } catch (const std::exception &) {
            // A broken user copy is ignored as a whole; its language shows the packaged texts.
        }
        _catalogues.insert_or_assign(std::string(language.code), std::move(strings));
    }
    select(code);
}

void Language::select(std::string_view code) {
    for (const auto &language : LANGUAGES) {
        if (language.code == code) {
            _code = std::string(code);
            return;
        }
    }
    _code = "ja";
}

std::string_view Language::_lookup(std::string_view source) const {
    const auto catalogue = _catalogues.find(_code);
    if (catalogue == _catalogues.end()) {
        return source;
    }
    const auto entry = catalogue->second.find(source);
    return entry == catalogue->second.end() ? source : std::string_view(entry->second);
}

std::string Language::text(std::string_view source) const {
    return std::string(_lookup(source));
}

std::string Language::text(std::string_view source, std::span<const NamedValue> values) const {
    const std::string_view translation = _lookup(source);
    if (values.empty()) {
        return std::string(translation);
    }
    const char point = decimal_point(_code);
    try {
        return format_named(translation, values, point);
    } catch (const std::exception &) {
        // A hand-edited translation that does not fit its values must not break the window.
    }
    try {
        return format_named(source, values, point);
    } catch (const std::exception &) {
        return std::string(translation);
    }
}

} // namespace telmir
