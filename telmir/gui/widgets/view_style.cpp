#include "telmir/gui/widgets/view_style.hpp"

#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace telmir {

void draw_marker_line(QPainter &painter, double x, int height_px) {
    painter.setPen(QPen(view_colour::MARKER, 1.5, Qt::DashLine));
    painter.drawLine(QLineF(x, 0.0, x, height_px));
}

void draw_focus_frame(QPainter &painter, const QWidget &view) {
    if (!view.hasFocus()) {
        return;
    }
    painter.setPen(QPen(view_colour::FOCUS_FRAME, 1, Qt::DotLine));
    painter.drawRect(view.rect().adjusted(1, 1, -2, -2));
}

} // namespace telmir
