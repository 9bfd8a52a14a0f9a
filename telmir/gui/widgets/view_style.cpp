/*
 * Paints the marks the views share and formats their numbers; the drawing functions leave their
 * own pen set on the caller's painter.
 */
#include "telmir/gui/widgets/view_style.hpp"

#include <QFontMetrics>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace telmir {

void draw_marker_line(QPainter &painter, double x, int height_px) {
    painter.setPen(QPen(view_colour::MARKER, 1.5, Qt::DashLine));
    painter.drawLine(QLineF(x, 0.0, x, height_px));
}

QString view_number(double value, int decimals, const ViewTexts &texts) {
    QString text = QString::number(value, 'f', decimals);
    // QString::number writes a point whatever the locale, so with a comma as separator 1.5 becomes
    // 1,5.
    if (texts.decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), texts.decimal);
    return text;
}

void draw_note(QPainter &painter, const QWidget &view, const QString &note) {
    const QFontMetrics metrics = view.fontMetrics();
    // Leaves 8 pixels either side of the note and 4 above and below.
    const int w = metrics.horizontalAdvance(note) + 16;
    const int h = metrics.height() + 8;
    const QRect box((view.width() - w) / 2, (view.height() - h) / 2, w, h);
    painter.fillRect(box, view_colour::NOTE_BOX);
    painter.setPen(view_colour::NOTE_TEXT);
    painter.drawText(box, Qt::AlignCenter, note);
}

void draw_focus_frame(QPainter &painter, const QWidget &view) {
    if (!view.hasFocus()) {
        return;
    }
    painter.setPen(QPen(view_colour::FOCUS_FRAME, 1, Qt::DotLine));
    // drawRect's outline reaches one pixel past the rectangle: in a view 100 wide it runs from
    // column 1 to 98.
    painter.drawRect(view.rect().adjusted(1, 1, -2, -2));
}

} // namespace telmir
