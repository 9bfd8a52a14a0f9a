#include "telmir/gui/widgets/frequency_axis.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QString>
#include <QWidget>

#include "telmir/core/dsp/processor.hpp"

namespace telmir {

namespace {

constexpr int TICK_PX = 5;
constexpr int LABEL_GAP_PX = 12; // least free space between two labels
// Steps between labelled ticks, in Hz: a band starts at the first that gives at most
// MAX_LABELS intervals, and takes the next where those labels do not fit.
constexpr int LABEL_STEPS_HZ[] = {100, 200, 500, 1000, 2000};
constexpr double MAX_LABELS = 15.0;

int label_step_hz(const TuningBand &band, int width_px, int label_px) {
    std::size_t rung = 0;
    while (rung + 2 < std::size(LABEL_STEPS_HZ) &&
           band.span_hz() / LABEL_STEPS_HZ[rung] > MAX_LABELS) {
        ++rung;
    }
    const int fine = LABEL_STEPS_HZ[rung];
    return tuning_x(band.min_hz + fine, width_px, band) >= label_px ? fine
                                                                    : LABEL_STEPS_HZ[rung + 1];
}

} // namespace

double tuning_x(double frequency, int width_px, const TuningBand &band) {
    return (frequency - band.min_hz) / band.span_hz() * std::max(1, width_px - 1);
}

double x_tuning(double x, int width_px, const TuningBand &band) {
    return band.min_hz + x / std::max(1, width_px - 1) * band.span_hz();
}

double stepped_frequency(double carrier, int key, bool coarse, const TuningBand &band) {
    const double step = coarse ? 10.0 : 1.0;
    if (key == Qt::Key_Left) {
        return carrier - step;
    }
    if (key == Qt::Key_Right) {
        return carrier + step;
    }
    return band.default_hz;
}

QString frequency_text(double hz, const TuningBand &band, const ViewTexts &texts) {
    return band.kind == InputKind::Audio
               ? view_number(hz, 0, texts) + QLatin1Char(' ') + texts.hertz
               : view_number(hz / 1000.0, 3, texts) + QLatin1Char(' ') + texts.kilohertz;
}

std::vector<int> frequency_ticks(int width_px, const QFontMetrics &metrics,
                                 const TuningBand &band) {
    const int label_px =
        metrics.horizontalAdvance(QString::number(band.max_hz / 1000.0, 'f', 1)) + LABEL_GAP_PX;
    const int step_hz = label_step_hz(band, width_px, label_px);
    // From the band's lower edge when the step divides the band, else on multiples of it.
    const int first = (band.max_hz - band.min_hz) % step_hz == 0
                          ? band.min_hz
                          : (band.min_hz + step_hz - 1) / step_hz * step_hz;
    std::vector<int> ticks;
    for (int f = first; f <= band.max_hz; f += step_hz)
        ticks.push_back(f);
    return ticks;
}

void draw_frequency_ticks(QPainter &painter, int width_px, const QColor &text,
                          const QColor &backdrop, const TuningBand &band, const ViewTexts &texts) {
    const QFontMetrics metrics = painter.fontMetrics();
    const int height = metrics.height();
    for (const int f : frequency_ticks(width_px, metrics, band)) {
        const double x = tuning_x(f, width_px, band);
        const QString label = view_number(f / 1000.0, 1, texts);
        const int w = metrics.horizontalAdvance(label);
        // The end labels slide inside the view instead of being cut.
        const double left = std::clamp(x - w / 2.0, 1.0, width_px - w - 1.0);
        painter.fillRect(QRectF(left - 2.0, TICK_PX, w + 4.0, height), backdrop);
        painter.setPen(text);
        painter.drawLine(QPointF(x, 0.0), QPointF(x, TICK_PX));
        painter.drawText(QPointF(left, TICK_PX + metrics.ascent()), label);
    }
}

FrequencyAxis::FrequencyAxis(QWidget &view, double &carrier, DoubleClickTarget double_click)
    : _view(view), _carrier(carrier), _double_click(std::move(double_click)) {}

void FrequencyAxis::set_band(const TuningBand &band) {
    _band = &band;
    _view.update();
}

// Painting and the gestures both go through this pair, so a click lands on the drawn frequency.
double FrequencyAxis::x(double frequency) const {
    return tuning_x(frequency, _view.width(), *_band);
}

double FrequencyAxis::frequency(double x) const {
    return x_tuning(x, _view.width(), *_band);
}

void FrequencyAxis::set_frequency(double frequency, bool notify) {
    if (std::isnan(frequency)) {
        return; // there is no sensible frequency to show
    }
    // nearbyint rounds halves to even under the default rounding mode.
    const double f = std::clamp(std::nearbyint(frequency), static_cast<double>(_band->min_hz),
                                static_cast<double>(_band->max_hz));
    if (f == _carrier) {
        return;
    }
    _carrier = f;
    _view.update();
    if (notify) {
        emit frequencyChanged(f);
    }
}

void FrequencyAxis::_tune_at(double x) {
    set_frequency(frequency(x), true);
}

bool FrequencyAxis::eventFilter(QObject *watched, QEvent *event) {
    // A disabled view takes no input, as a widget's own handlers would not run either.
    if (watched != &_view || !_view.isEnabled()) {
        return false;
    }
    bool taken = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        taken = _mouse_gesture(event->type(), *static_cast<QMouseEvent *>(event));
        break;
    case QEvent::KeyPress:
        taken = _key_gesture(*static_cast<QKeyEvent *>(event));
        break;
    default:
        break;
    }
    if (taken) {
        event->accept();
    }
    return taken;
}

bool FrequencyAxis::_mouse_gesture(QEvent::Type type, QMouseEvent &event) {
    const bool left = event.button() == Qt::LeftButton;
    const double x = event.position().x();
    switch (type) {
    case QEvent::MouseButtonPress:
        if (!left) {
            return false;
        }
        _view.setFocus(Qt::MouseFocusReason);
        _dragging = true;
        _tune_at(x);
        return true;
    case QEvent::MouseMove:
        if (!_dragging) {
            return false;
        }
        _tune_at(x);
        return true;
    case QEvent::MouseButtonRelease:
        if (!left || !_dragging) {
            return false;
        }
        _tune_at(x);
        _dragging = false;
        emit frequencyCommitted(_carrier);
        return true;
    default: // the double click, as the second press of a pair
        if (!left) {
            return false;
        }
        _dragging = false;
        set_frequency(_double_click(frequency(x)), true);
        emit frequencyCommitted(_carrier);
        return true;
    }
}

bool FrequencyAxis::_key_gesture(QKeyEvent &event) {
    const int key = event.key();
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Home) {
        return false;
    }
    set_frequency(stepped_frequency(_carrier, key, event.modifiers() & Qt::ShiftModifier, *_band),
                  true);
    // Every key press commits, also at a limit, so auto-repeat commits once per repeat.
    emit frequencyCommitted(_carrier);
    return true;
}

} // namespace telmir
