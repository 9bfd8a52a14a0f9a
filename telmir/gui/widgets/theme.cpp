/*
 * Paints the main window's backdrop and check boxes, and builds the frames and titles that the
 * style sheet dresses. ReceiverBackground sets RECEIVER_STYLE on itself, so widgets placed inside
 * it pick up the rules, which find bands and titles by the object names that control_band and
 * section_title assign. A resize prepares the scaled artwork and the width of the artwork gap;
 * painting then only draws what the resize stored. ReceiverCheckBox lets the base class paint
 * first and draws its own box and tick on top.
 */
#include "telmir/gui/widgets/theme.hpp"

#include <algorithm>
#include <stdexcept>

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QStyleOptionButton>

#include "telmir/gui/common/resources.hpp"

namespace telmir {

// The # selectors match the object names set in control_band and section_title, so a rename has to
// be made in both places. The 18 px indicator size also feeds the rectangle that ReceiverCheckBox
// asks the style for.
const char *const RECEIVER_STYLE = R"(
QLabel, QCheckBox { color: #fff5e5; background: transparent; }
QCheckBox { spacing: 7px; min-height: 24px; }
QCheckBox::indicator { width: 18px; height: 18px; }
QFrame#controlBand, QFrame#heroBand {
    background-color: rgba(8, 22, 41, 184);
    border: 1px solid rgba(216, 218, 228, 64);
    border-radius: 5px;
}
QLabel#sectionTitle {
    background-color: rgba(8, 22, 41, 190);
    padding: 3px 7px;
    border-radius: 3px;
}
QPlainTextEdit {
    background-color: #ffffff;
    color: #17232e;
    border: 1px solid #8ba0b3;
    border-radius: 2px;
    selection-background-color: #c0d7f0;
}
QPushButton {
    color: #142637;
    background-color: #f4f0e8;
    border: 1px solid #8ba0b3;
    border-radius: 4px;
    padding: 5px 9px;
}
QPushButton:hover { background-color: #fff8e8; border-color: #edbc78; }
QPushButton:pressed { background-color: #d8dbe2; }
)";

namespace {

const QColor SKY_FALLBACK(0x14, 0x2b, 0x48);
// Alpha 38 of 255 covers the artwork by about 15 percent.
const QColor VEIL(5, 14, 30, 38);
const QColor BOX_BORDER(0x99, 0xab, 0xbc);
const QColor BOX_BORDER_FOCUS(0x65, 0xcf, 0xe3);
const QColor BOX_FILL(0xff, 0xff, 0xff);
const QColor BOX_FILL_DISABLED(0xdc, 0xe2, 0xe8);
const QColor TICK(0x16, 0x2d, 0x43);
const QColor TICK_DISABLED(0x83, 0x90, 0x9c);

// Division rounded toward negative infinity, so an odd overhang is cut one pixel more on the
// left/top in both directions of the sign.
int floor_half(int v) {
    // -7 gives -4 and 7 gives 3; a plain -7 / 2 would truncate to -3.
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

} // namespace

int art_gap_width(int widget_width) {
    // A width of 1000 gives 120 and 1140 or more gives 260; the inner max keeps narrow windows
    // from getting a negative gap.
    return std::min(ART_GAP_MAX, std::max(0, widget_width - ART_GAP_FROM));
}

ReceiverBackground::ReceiverBackground(QWidget *parent)
    : QWidget(parent), artwork(asset_path(QStringLiteral("saq_sunset.png"))) {
    setStyleSheet(QString::fromUtf8(RECEIVER_STYLE));
}

void ReceiverBackground::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Scaled once per size, not per paint: smooth scaling of the full artwork is costly.
    _scaled = artwork.isNull() ? QImage()
                               : artwork.scaled(size(), Qt::KeepAspectRatioByExpanding,
                                                Qt::SmoothTransformation);
    if (art_gap != nullptr) {
        art_gap->changeSize(art_gap_width(width()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        if (art_layout != nullptr) {
            // A spacer changed inside a layout takes effect only after the layout drops its cached
            // sizes.
            art_layout->invalidate();
        }
    }
}

void ReceiverBackground::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), SKY_FALLBACK);
    // Without artwork the plain fallback colour stays, with no veil over it.
    if (_scaled.isNull()) {
        return;
    }
    // The scaled image covers the widget, so neither offset is positive and the overhang falls
    // outside the edges.
    painter.drawImage(floor_half(width() - _scaled.width()),
                      floor_half(height() - _scaled.height()), _scaled);
    painter.fillRect(rect(), VEIL);
}

ReceiverCheckBox::ReceiverCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent) {}

// The platform indicator can vanish on the dark translucent bands; a light box with a dark
// tick is drawn over it.
void ReceiverCheckBox::paintEvent(QPaintEvent *event) {
    QCheckBox::paintEvent(event);

    QStyleOptionButton option;
    initStyleOption(&option);
    // The pen is 1.5 wide and reaches 0.75 beyond the path, so an inset of 0.8 keeps the border
    // inside the indicator's rectangle.
    const QRectF box = QRectF(style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this))
                           .adjusted(0.8, 0.8, -0.8, -0.8);
    const bool enabled = isEnabled();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(hasFocus() ? BOX_BORDER_FOCUS : BOX_BORDER, 1.5));
    painter.setBrush(enabled ? BOX_FILL : BOX_FILL_DISABLED);
    painter.drawRoundedRect(box, 1.5, 1.5);

    if (!isChecked()) {
        return;
    }
    painter.setPen(
        QPen(enabled ? TICK : TICK_DISABLED, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double x = box.left();
    const double y = box.top();
    const double w = box.width();
    const double h = box.height();
    // The points are fractions of the box, so the tick scales with it: in a box 16.4 wide and high
    // the low corner lies about 7.1 from the left and 12.3 from the top.
    const QPointF tick[] = {
        {x + 0.2 * w, y + 0.51 * h}, {x + 0.43 * w, y + 0.75 * h}, {x + 0.82 * w, y + 0.27 * h}};
    painter.drawPolyline(tick, 3);
}

QFrame *control_band(QLayout *layout, bool hero) {
    // Checked before the frame is created, so the throw leaves nothing allocated.
    if (layout == nullptr) {
        throw std::invalid_argument("A control band needs a layout");
    }
    auto *frame = new QFrame;
    frame->setObjectName(hero ? QStringLiteral("heroBand") : QStringLiteral("controlBand"));
    layout->setContentsMargins(10, 7, 10, 7);
    // The frame takes ownership of the layout here, but has no parent itself until the caller
    // places it.
    frame->setLayout(layout);
    if (hero) {
        frame->setMinimumHeight(72);
    }
    return frame;
}

QLabel *section_title(const QString &text) {
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

} // namespace telmir
