// The tuning range's frequency axis across a view and the tuning gestures on it, shared by the
// spectrum and the waterfall so that both views draw a frequency at the same column, a click
// lands on the drawn frequency, and every gesture does the same on both.
#pragma once

#include <functional>

#include <QColor>
#include <QEvent>
#include <QObject>
#include <QString>

#include <utility>
#include <vector>

#include "telmir/core/base/tuning_band.hpp"
#include "telmir/gui/widgets/view_style.hpp"

class QFontMetrics;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWidget;

namespace telmir {

// Pixel column of a frequency on a view width_px wide: the band's lower edge maps to 0 and its
// upper edge to width_px - 1; not clamped.
double tuning_x(double frequency, int width_px, const TuningBand &band = ANTENNA_BAND);
// The frequency under a pixel column; inverse of tuning_x, not clamped.
double x_tuning(double x, int width_px, const TuningBand &band = ANTENNA_BAND);

// Receive frequency after a tuning key: Home goes back to the band's default (CARRIER on the
// antenna), Left and Right step by 1 Hz, or 10 Hz with Shift. Not rounded or clamped.
double stepped_frequency(double carrier, int key, bool coarse,
                         const TuningBand &band = ANTENNA_BAND);

// A receive frequency as the views and labels write it: the antenna's in kHz ("17.200 kHz"),
// receiver audio's tone in Hz ("600 Hz"), in the texts' units and numbers.
QString frequency_text(double hz, const TuningBand &band, const ViewTexts &texts = {});

// The frequencies the ticks of draw_frequency_ticks stand at on a view `width_px` wide, also
// the spectrum's vertical grid lines.
std::vector<int> frequency_ticks(int width_px, const QFontMetrics &metrics,
                                 const TuningBand &band = ANTENNA_BAND);

// Labelled frequency ticks along the top edge, labelled in kHz ("17.2"): on the antenna every
// 100 Hz where the labels fit, else every 200 Hz; on receiver audio every 200 Hz or 500 Hz.
void draw_frequency_ticks(QPainter &painter, int width_px, const QColor &text,
                          const QColor &backdrop, const TuningBand &band = ANTENNA_BAND,
                          const ViewTexts &texts = {});

// The receive frequency a view shows, its columns, and the gestures that tune it. Installed as
// the view's event filter it takes these events, and every other goes on to the view:
//
//   left press          take the keyboard focus, start a drag, tune to the pixel
//   move while dragging tune to the pixel (beyond the edges it clamps)
//   left release        after a press: tune to the pixel, end the drag, commit
//   left double click   end the drag, tune to the double-click target, commit
//   Left, Right, Home   step 1 Hz (10 Hz with Shift) or go back to the band's default,
//                       commit (also when nothing changed, so an auto-repeat commits once
//                       per repeat)
//
// The axis spans a tuning band, the antenna's unless set_band says otherwise. Tuning rounds to
// whole hertz (halves to even) and clamps into the band; it emits
// frequencyChanged only when the frequency really changes. A commit emits frequencyCommitted
// with the frequency shown, changed or not.
class FrequencyAxis : public QObject {
    Q_OBJECT

public:
    // Where a double click at a frequency tunes to.
    using DoubleClickTarget = std::function<double(double clicked_hz)>;

    // The axis of `view`, which shows and owns `carrier` and outlives the axis.
    FrequencyAxis(QWidget &view, double &carrier, DoubleClickTarget double_click);

    // The band the axis spans and tunes in; the owner tunes into it afterwards. Repaints.
    void set_band(const TuningBand &band);
    const TuningBand &band() const noexcept { return *_band; }

    // Pixel column of a frequency on the view, and the frequency under a column; not clamped.
    double x(double frequency) const;
    double frequency(double x) const;

    // Tunes to `frequency`, rounded and clamped: nothing happens when that is the frequency
    // shown (or for NaN); otherwise the view repaints and, with notify, frequencyChanged.
    void set_frequency(double frequency, bool notify = false);

    // Where a double click tunes to from now on.
    void set_double_click_target(DoubleClickTarget target) { _double_click = std::move(target); }

signals:
    void frequencyChanged(double frequency);
    void frequencyCommitted(double frequency);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _mouse_gesture(QEvent::Type type, QMouseEvent &event);
    bool _key_gesture(QKeyEvent &event);
    void _tune_at(double x);

    QWidget &_view;
    const TuningBand *_band = &ANTENNA_BAND;
    double &_carrier;
    DoubleClickTarget _double_click;
    bool _dragging = false;
};

} // namespace telmir
