/*
 * Maps the tuning range linearly onto pixel columns and back, steps the carrier for tuning keys,
 * and paints the labelled ticks. Tick drawing uses the same mapping as its callers, so labels line
 * up with what they plot.
 */
#include "telmir/gui/widgets/frequency_axis.hpp"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include "telmir/core/dsp/processor.hpp"

namespace telmir {

namespace {

constexpr double SPAN_HZ = TUNE_MAX - TUNE_MIN;
constexpr int TICK_PX = 5;
constexpr int LABEL_GAP_PX = 12; // least free space between two labels

} // namespace

double tuning_x(double frequency, int width_px) {
    // The max avoids dividing by zero in the inverse on views 0 or 1 pixel wide. At width 101, the
    // middle of the range falls on column 50.
    return (frequency - TUNE_MIN) / SPAN_HZ * std::max(1, width_px - 1);
}

double x_tuning(double x, int width_px) {
    return TUNE_MIN + x / std::max(1, width_px - 1) * SPAN_HZ;
}

double stepped_frequency(double carrier, int key, bool coarse) {
    const double step = coarse ? 10.0 : 1.0;
    if (key == Qt::Key_Left) {
        return carrier - step;
    }
    if (key == Qt::Key_Right) {
        return carrier + step;
    }
    // Every key other than Left and Right ends here, so callers must filter keys first.
    return CARRIER;
}

void draw_frequency_ticks(QPainter &painter, int width_px, const QColor &text,
                          const QColor &backdrop) {
    const QFontMetrics metrics = painter.fontMetrics();
    const int label_px = metrics.horizontalAdvance(QStringLiteral("17.9")) + LABEL_GAP_PX;
    // TUNE_MIN sits at column 0, so this column equals the pixel distance between ticks 100 Hz
    // apart.
    const int step_hz = tuning_x(TUNE_MIN + 100.0, width_px) >= label_px ? 100 : 200;
    const int height = metrics.height();
    for (int f = TUNE_MIN; f <= TUNE_MAX; f += step_hz) {
        const double x = tuning_x(f, width_px);
        const QString label = QString::number(f / 1000.0, 'f', 1);
        const int w = metrics.horizontalAdvance(label);
        // The end labels slide inside the view instead of being cut.
        const double left = std::clamp(x - w / 2.0, 1.0, width_px - w - 1.0);
        // Painted before the text, reaching 2 pixels past it on both sides, to keep the label
        // readable over the plot.
        painter.fillRect(QRectF(left - 2.0, TICK_PX, w + 4.0, height), backdrop);
        painter.setPen(text);
        painter.drawLine(QPointF(x, 0.0), QPointF(x, TICK_PX));
        painter.drawText(QPointF(left, TICK_PX + metrics.ascent()), label);
    }
}

} // namespace telmir
