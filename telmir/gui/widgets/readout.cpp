#include "telmir/gui/widgets/readout.hpp"

#include <algorithm>

#include <QFontMetrics>
#include <QMargins>
#include <QWidget>

namespace telmir {

namespace {

// The width `text` takes in the label, from the advances of its characters: their sum is no
// less than the width of the text shaped (its figures and letters join in no ligature), and
// costs a glyph lookup each, where shaping the text costs as much as painting it.
int estimated_width(const QLabel &label, const QString &text) {
    const QFontMetrics metrics = label.fontMetrics();
    const QMargins margins = label.contentsMargins();
    int width = margins.left() + margins.right() + 2 * label.margin();
    for (const QChar c : text)
        width += metrics.horizontalAdvance(c);
    return width;
}

} // namespace

void set_readout(QLabel &label, const QString &text) {
    if (label.text() == text)
        return;
    const bool fixed = label.minimumSize() == label.maximumSize();
    const int estimated = estimated_width(label, text);
    if (fixed && estimated <= label.width()) {
        label.setText(text);
        return;
    }
    release_readout(label);
    label.setText(text);
    const QSize hint = label.sizeHint();
    label.setFixedSize(std::max({hint.width(), estimated, fixed ? label.width() : 0}),
                       hint.height());
}

void release_readout(QLabel &label) {
    label.setMinimumSize(0, 0);
    label.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace telmir
