#include "telmir/gui/widgets/readout.hpp"

#include <algorithm>

#include <QWidget>

namespace telmir {

void set_readout(QLabel &label, const QString &text) {
    if (label.text() == text)
        return;
    const bool fixed = label.minimumSize() == label.maximumSize();
    const int needed = label.fontMetrics().horizontalAdvance(text) +
                       label.contentsMargins().left() + label.contentsMargins().right() +
                       2 * label.margin();
    if (fixed && needed <= label.width()) {
        label.setText(text);
        return;
    }
    release_readout(label);
    label.setText(text);
    const QSize hint = label.sizeHint();
    label.setFixedSize(std::max(hint.width(), fixed ? label.width() : 0), hint.height());
}

void release_readout(QLabel &label) {
    label.setMinimumSize(0, 0);
    label.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace telmir
