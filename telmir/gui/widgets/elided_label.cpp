/*
 * Draws the label's text itself instead of through QLabel's painting, cutting it afresh at each
 * paint, so a resize needs no stored state.
 */
#include "telmir/gui/widgets/elided_label.hpp"

#include <algorithm>

#include <QPainter>
#include <QStyle>

namespace telmir {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    // A text needing 300 px reports 80 and can shrink; one needing 45 px still reports 45.
    return {std::min(MIN_WIDTH_PX, QLabel::minimumSizeHint().width()),
            QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

} // namespace telmir
