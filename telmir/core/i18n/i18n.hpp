#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace telmir {

struct LanguageInfo {
    std::string_view code;
    std::string_view name; // as shown in the Language menu
};

// The supported languages in menu and loading order.
inline constexpr std::array<LanguageInfo, 3> LANGUAGES{{
    {"ja", "日本語"},
    {"en", "English"},
    {"ru", "Русский"},
}};

// Marks a source text for translation where it is defined, for code that translates it
// later (tables of texts, status keys); returns the text unchanged.
constexpr std::string_view tr_source(std::string_view source) {
    return source;
}

// Source text -> translated text.
using Catalog = std::map<std::string, std::string, std::less<>>;

// Reads one catalogue file: a JSON object whose "strings" member maps source texts to
// translations with the same placeholder names. A leading byte-order mark is accepted.
// Throws std::runtime_error ("Invalid language catalogue", "Language placeholders do not
// match", or the file or JSON error).
Catalog read_catalog(const std::filesystem::path &path);

// The packaged catalogue folder: `language` in the resource directory.
std::filesystem::path packaged_language_dir();

// A value for a named placeholder: any integer, any floating-point number or a text.
class FormatValue {
public:
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatValue(T value)
        : _value(static_cast<std::int64_t>(value)) {}
    template <std::floating_point T> FormatValue(T value) : _value(static_cast<double>(value)) {}
    FormatValue(std::string value) : _value(std::move(value)) {}
    FormatValue(std::string_view value) : _value(std::string(value)) {}
    FormatValue(const char *value) : _value(std::string(value)) {}

    const std::variant<std::int64_t, double, std::string> &value() const noexcept { return _value; }

private:
    std::variant<std::int64_t, double, std::string> _value;
};

struct NamedValue {
    std::string name;
    FormatValue value;
};

// Named values kept for later, e.g. the values of a status text shown again in a new language.
using NamedValues = std::vector<NamedValue>;

// The decimal separator of a language's numbers: the comma in Russian, the point elsewhere.
char decimal_point(std::string_view code) noexcept;

// Fills the named fields of a text: `{db:.1f}`, `{count}`; `{{` and `}}` are literal braces.
// Fractional numbers are written with `point` as their decimal separator. Throws
// std::runtime_error when the text does not fit the values.
std::string format_named(std::string_view text, std::span<const NamedValue> values,
                         char point = '.');
inline std::string format_named(std::string_view text, std::initializer_list<NamedValue> values) {
    return format_named(text, std::span<const NamedValue>(values.begin(), values.size()));
}

// The three catalogues (packaged entries, overridden and extended by the user's copies in
// root/language) and the current language.
class Language {
public:
    // Copies missing user catalogues from the packaged ones, loads all three and selects
    // `code`. Throws when a packaged catalogue is missing or invalid. `packaged` is the
    // folder of the packaged catalogues (another one only in tests).
    explicit Language(const std::filesystem::path &root = {}, std::string_view code = "ja",
                      const std::filesystem::path &packaged = packaged_language_dir());

    // Makes `code` current when it is a supported language, otherwise "ja".
    void select(std::string_view code);

    // The translation of `source` in the current language, or `source` itself when the
    // catalogue has none; unchanged, braces and all.
    std::string text(std::string_view source) const;
    // The same, with its named fields filled from `values`, for example
    // text("入力 {db:.1f} dBFS", {{"db", level}}), fractions with the language's decimal
    // separator (decimal_point). A translation whose fields do not fit the
    // values falls back to the source text; never throws for a text that does not fit.
    // Without values the text comes back unchanged.
    std::string text(std::string_view source, std::span<const NamedValue> values) const;
    std::string text(std::string_view source, std::initializer_list<NamedValue> values) const {
        return text(source, std::span<const NamedValue>(values.begin(), values.size()));
    }

    const std::string &code() const noexcept { return _code; }
    const std::filesystem::path &root() const noexcept { return _root; }
    const std::map<std::string, Catalog, std::less<>> &catalogues() const noexcept {
        return _catalogues;
    }

private:
    std::string_view _lookup(std::string_view source) const;

    std::filesystem::path _root;
    std::map<std::string, Catalog, std::less<>> _catalogues;
    std::string _code = "ja";
};

} // namespace telmir
