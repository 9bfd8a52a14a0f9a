// Qt's own texts in the window's language: file dialogs, context menus, standard buttons.
#pragma once

#include <string_view>

namespace telmir {

// Installs Qt's translation for the language `code` on the application (Qt's qtbase catalogue
// for ja and ru, none for en, whose texts Qt writes itself), in place of the one installed
// before. Returns whether a translation is installed now; false for en and where Qt's
// translations are not installed.
bool use_qt_translations(std::string_view code);

} // namespace telmir
