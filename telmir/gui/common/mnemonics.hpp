// Keyboard mnemonics of the menus in each language's way.
#pragma once

class QAction;
class QMenuBar;

namespace telmir {

// The letter an action's mnemonic should be, where its text allows (a Latin letter).
void set_mnemonic_hint(QAction *action, char letter);

// Gives the menus of `bar` and their entries mnemonics: an underlined letter of the text
// ("&File", "&Файл") where it is written in an alphabet, and the hint's Latin letter in brackets
// after it ("ファイル(&F)") where it is Japanese, as Japanese programs write them. An inline
// letter is the hint where the text has it, else the first letter not taken yet in its menu.
// Texts that carry a mnemonic already (a user's catalogue) are left as they are. Applied after
// every change of the texts, which are set from their catalogues without mnemonics.
void assign_mnemonics(QMenuBar &bar);

} // namespace telmir
