// Live translation of static widget texts: each text is captured once in its source form and
// every switch translates from that source, so switching is reversible and never translates a
// translation.
#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace telmir {

class Language;

// One captured text: where it goes and the source text it was captured with.
struct Binding {
    enum class Kind {
        Text,     // text of a label, button or action (a menu title through the menu's action)
        ToolTip,  // tooltip of a widget
        ItemText, // text of the combo box item at `index`
    };

    QPointer<QObject> target;
    Kind kind = Kind::Text;
    int index = 0;
    QString source;

    // Shows `text` through the setter; does nothing once the target is gone.
    void apply(const QString &text) const;
};

// Captures the texts of every object below `parent` (each object before its children, in child
// order), skipping the objects in `exclude` but not their children: label, button and action
// texts, non-empty widget tooltips and combo box item texts.
std::vector<Binding> widget_bindings(QObject *parent, const QSet<const QObject *> &exclude = {});

// Captures the bindings of `parent` and applies each at once in the language's current
// language: a dialog comes up translated.
void translate_widgets(QObject *parent, const Language &language);

} // namespace telmir
