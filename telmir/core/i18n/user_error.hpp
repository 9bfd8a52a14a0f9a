// A failure whose text the user reads: a source text of the catalogues with the values of its
// named fields, so that it is shown in the language of whoever reads it.
#pragma once

#include "telmir/core/i18n/i18n.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace telmir {

class UserError : public std::runtime_error {
public:
    // `source` is the catalogue's key, for example "{name}: dataチャンクが{count}個あります。".
    // what() is that text with its fields filled, untranslated.
    explicit UserError(std::string_view source, NamedValues values = {});

    const std::string &source() const noexcept { return _source; }
    const NamedValues &values() const noexcept { return _values; }

    // The text in `language`: the catalogue's translation, its fields filled.
    std::string text_in(const Language &language) const;
    // The same from a catalogue alone; the source text where it has no entry.
    std::string text_in(const Catalog &catalogue) const;

private:
    std::string _source;
    NamedValues _values;
};

// The error's text in the packaged catalogue of `code`, read for this call and without
// touching any data folder (for command-line tools); the source text, filled, when that
// catalogue cannot be read.
std::string packaged_text(const UserError &error, std::string_view code);

} // namespace telmir
