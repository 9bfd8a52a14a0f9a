/*
 * Filters tooltip events and shows long plain texts itself as a rich-text paragraph, leaving the
 * rest to the widget.
 */
#include "telmir/gui/common/wrapped_tooltips.hpp"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace telmir {

WrappedToolTips::WrappedToolTips(QObject *parent) : QObject(parent) {}

// Qt word-wraps tooltips that are rich text, at any character for Japanese text.
QString WrappedToolTips::wrapped(const QString &plain) {
    return QStringLiteral("<p>") + plain.toHtmlEscaped() + QStringLiteral("</p>");
}

bool WrappedToolTips::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::ToolTip) {
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (widget == nullptr) {
        return false;
    }
    const QString text = widget->toolTip();
    // The length counts UTF-16 units: 59 pass through unchanged, 60 are wrapped. Escaping a text
    // that is already rich would make its tags visible.
    if (text.size() < WRAP_FROM_CHARS || Qt::mightBeRichText(text)) {
        return false;
    }
    const auto *help = static_cast<QHelpEvent *>(event);
    QToolTip::showText(help->globalPos(), wrapped(text), widget);
    // True ends the event here, so the widget does not go on to show its own plain tooltip.
    return true;
}

} // namespace telmir
