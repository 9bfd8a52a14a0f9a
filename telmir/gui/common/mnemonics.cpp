/*
 * Puts "&" mnemonics into menu texts, walking the bar's actions and, through recursion, their
 * submenus. Letters need to differ only within one menu, so each call of assign_in starts with an
 * empty set, kept in upper case. A preferred letter travels on the action itself as a dynamic
 * property.
 */
#include "telmir/gui/common/mnemonics.hpp"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QVariant>

namespace telmir {

namespace {

constexpr char HINT_PROPERTY[] = "telmir_mnemonic";

// Japanese (and Chinese) text: ideographs, kana and their punctuation.
bool is_japanese(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x3000 && c.unicode() < 0xA000)
            return true;
        if (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF)
            return true;
    }
    return false;
}

// The text with a mnemonic, marking its letter in `taken`.
QString with_mnemonic(const QString &text, QChar hint, QSet<QChar> &taken) {
    if (text.isEmpty() || text.contains(QLatin1Char('&')))
        return text;
    if (is_japanese(text)) {
        // No other letter is tried here: without a hint, or with its letter taken, the text stays
        // unmarked.
        if (hint.isNull() || taken.contains(hint.toUpper()))
            return text;
        taken.insert(hint.toUpper());
        return text + QStringLiteral("(&") + hint.toUpper() + QLatin1Char(')');
    }
    qsizetype at = hint.isNull() ? -1 : text.indexOf(hint, 0, Qt::CaseInsensitive);
    if (at >= 0 && taken.contains(text[at].toUpper()))
        at = -1;
    // Runs only when the hint is missing, absent from the text or taken: with F taken, "Format"
    // hinted F becomes "F&ormat".
    for (qsizetype i = 0; at < 0 && i < text.size(); ++i) {
        if (text[i].isLetterOrNumber() && !taken.contains(text[i].toUpper()))
            at = i;
    }
    if (at < 0)
        return text;
    taken.insert(text[at].toUpper());
    QString marked = text;
    marked.insert(at, QLatin1Char('&'));
    return marked;
}

QChar hint_of(const QAction *action) {
    // An action without the property gives an empty string, hence a null QChar, which
    // with_mnemonic takes as no hint.
    const QString hint = action->property(HINT_PROPERTY).toString();
    return hint.isEmpty() ? QChar() : hint.front();
}

void assign_in(const QList<QAction *> &actions) {
    QSet<QChar> taken;
    for (QAction *action : actions) {
        if (!action->isSeparator())
            action->setText(with_mnemonic(action->text(), hint_of(action), taken));
        if (action->menu() != nullptr)
            assign_in(action->menu()->actions());
    }
}

} // namespace

void set_mnemonic_hint(QAction *action, char letter) {
    action->setProperty(HINT_PROPERTY, QString(QLatin1Char(letter)));
}

void assign_mnemonics(QMenuBar &bar) {
    assign_in(bar.actions());
}

} // namespace telmir
