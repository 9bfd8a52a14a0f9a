// The About page and the licence text, built for the two dialogs of the main window.
#pragma once

#include <functional>
#include <string_view>

#include <QString>

namespace telmir {

// Translates one source text into the current language.
using Translate = std::function<QString(std::string_view)>;

// Name under which the About page's image is added to its document.
inline constexpr char ABOUT_ICON_URL[] = "telmir-icon";

// `text` with &, <, >, " and ' as character references, for a place in HTML.
QString html_escaped(const QString &text);

// The About page as one HTML document in the language of `tr`, every translated text escaped.
QString about_html(const Translate &tr);

// The Markdown of the licence file at `path`, read as UTF-8 without a leading byte-order mark.
// Throws std::runtime_error when it cannot be read or is not valid UTF-8.
QString license_markdown(const QString &path);

} // namespace telmir
