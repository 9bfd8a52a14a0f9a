/*
 * Records the texts of a widget tree as bindings and writes new texts back through them. Capture
 * takes whatever the objects show at that moment as the source, so it has to run before a
 * translation is applied. A binding holds its object through a QPointer, which turns null when the
 * object is deleted, so bindings may outlive their widgets.
 */
#include "telmir/gui/common/retranslate.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include "telmir/core/i18n/i18n.hpp"

namespace telmir {

void Binding::apply(const QString &text) const {
    QObject *object = target.data();
    if (object == nullptr)
        return;
    switch (kind) {
    // The classes are tried in the same order as in capture, so a text goes back through the
    // setter of the class it was read from.
    case Kind::Text:
        if (auto *label = qobject_cast<QLabel *>(object))
            label->setText(text);
        else if (auto *button = qobject_cast<QAbstractButton *>(object))
            button->setText(text);
        else if (auto *action = qobject_cast<QAction *>(object))
            action->setText(text);
        break;
    case Kind::ToolTip:
        if (auto *widget = qobject_cast<QWidget *>(object))
            widget->setToolTip(text);
        break;
    case Kind::ItemText:
        // Items are addressed by position: with three captured and one removed since, the binding
        // with index 2 fails the count check and is skipped.
        if (auto *combo = qobject_cast<QComboBox *>(object); combo && index < combo->count())
            combo->setItemText(index, text);
        break;
    }
}

namespace {

void capture(QObject *object, std::vector<Binding> &out) {
    if (auto *label = qobject_cast<QLabel *>(object))
        out.push_back({object, Binding::Kind::Text, 0, label->text()});
    else if (auto *button = qobject_cast<QAbstractButton *>(object))
        out.push_back({object, Binding::Kind::Text, 0, button->text()});
    else if (auto *action = qobject_cast<QAction *>(object))
        out.push_back({object, Binding::Kind::Text, 0, action->text()});

    // Tested apart from the texts above, since one object can have both: a button with a tooltip
    // yields two bindings.
    if (auto *widget = qobject_cast<QWidget *>(object); widget && !widget->toolTip().isEmpty())
        out.push_back({object, Binding::Kind::ToolTip, 0, widget->toolTip()});

    if (auto *combo = qobject_cast<QComboBox *>(object)) {
        for (int i = 0; i < combo->count(); ++i)
            out.push_back({object, Binding::Kind::ItemText, i, combo->itemText(i)});
    }
}

} // namespace

std::vector<Binding> widget_bindings(QObject *parent, const QSet<const QObject *> &exclude) {
    std::vector<Binding> bindings;
    if (parent == nullptr)
        return bindings;
    // findChildren walks depth first and lists each object before its own children.
    const QList<QObject *> objects = parent->findChildren<QObject *>();
    for (QObject *object : objects) {
        if (!exclude.contains(object))
            capture(object, bindings);
    }
    return bindings;
}

// The bindings are dropped after this pass, so a second call would take the translated texts as
// sources.
void translate_widgets(QObject *parent, const Language &language) {
    for (const Binding &binding : widget_bindings(parent)) {
        // No values: braces in a source text are shown as they are.
        const std::string text = language.text(binding.source.toStdString());
        binding.apply(QString::fromStdString(text));
    }
}

} // namespace telmir
