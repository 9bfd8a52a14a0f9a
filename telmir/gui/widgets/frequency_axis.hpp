// The tuning range's frequency axis, shared by the spectrum and the waterfall so that both
// views draw a frequency at the same column and a click lands on the drawn frequency.
#pragma once

#include <QColor>

class QPainter;
class QFontMetrics;

namespace telmir {

// Pixel column of a frequency on a view width_px wide: TUNE_MIN maps to 0 and TUNE_MAX to
// width_px - 1; not clamped.
double tuning_x(double frequency, int width_px);
// The frequency under a pixel column; inverse of tuning_x, not clamped.
double x_tuning(double x, int width_px);

// Receive frequency after a tuning key: Home goes back to CARRIER, Left and Right step by 1 Hz,
// or 10 Hz with Shift. Not rounded or clamped.
double stepped_frequency(double carrier, int key, bool coarse);

// Labelled frequency ticks along the top edge: every 100 Hz where the labels fit, else every
// 200 Hz, labelled in kHz ("17.2").
void draw_frequency_ticks(QPainter &painter, int width_px, const QColor &text,
                          const QColor &backdrop);

} // namespace telmir
