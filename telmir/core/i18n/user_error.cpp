/*
 * Fills an error's source text once, at construction, for what(), and keeps source and values so
 * that the same fields can be filled again in a translation; what() is the fallback when a bare
 * catalogue cannot serve.
 */
#include "telmir/core/i18n/user_error.hpp"

#include <optional>
#include <utility>

namespace telmir {

namespace {

std::optional<std::string> try_fill(std::string_view text, const NamedValues &values) {
    // Without values the text skips format_named, so literal braces stay as written, doubled ones
    // included.
    if (values.empty())
        return std::string(text);
    try {
        return format_named(text, values);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// An error's text must never fail to be made: a source text that does not fit its values is
// given as it is.
std::string filled(std::string_view source, const NamedValues &values) {
    return try_fill(source, values).value_or(std::string(source));
}

} // namespace

// The base is initialised before the members, so `filled` reads `values` before they are moved
// from.
UserError::UserError(std::string_view source, NamedValues values)
    : std::runtime_error(filled(source, values)), _source(source), _values(std::move(values)) {}

std::string UserError::text_in(const Language &language) const {
    return _values.empty() ? language.text(_source) : language.text(_source, _values);
}

std::string UserError::text_in(const Catalog &catalogue) const {
    const auto entry = catalogue.find(_source);
    if (entry == catalogue.end())
        return what();
    // A translation whose fields do not fit the values gives way to the filled source text.
    return try_fill(entry->second, _values).value_or(what());
}

std::string packaged_text(const UserError &error, std::string_view code) {
    try {
        return error.text_in(read_catalog(packaged_language_dir() / (std::string(code) + ".json")));
    } catch (const std::exception &) {
        return error.what();
    }
}

} // namespace telmir
