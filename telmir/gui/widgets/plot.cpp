#include "telmir/gui/widgets/plot.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

#include "telmir/gui/widgets/frequency_axis.hpp"

namespace telmir {

namespace {

const QColor BACKGROUND(0x0e, 0x1e, 0x2d);
const QColor BAND(86, 200, 219, 24);
const QColor GRID(0x35, 0x4a, 0x5c);
const QColor WAVE_CURVE(0x56, 0xc8, 0xdb);
const QColor FFT_CURVE(0x7a, 0xac, 0xfa);
const QColor MARKER(0xe7, 0xb4, 0x56);
const QColor LABEL_BOX(0x17, 0x2b, 0x3d);
const QColor LABEL_TEXT(0xf4, 0xc6, 0x6c);
const QColor FOCUS_FRAME(0x65, 0xcf, 0xe3);

constexpr int CURVE_MARGIN_PX = 6; // value 1 sits this far below the top, value 0 above the bottom

// Clamps to 0..1; NaN counts as the bottom so one bad value cannot break the polyline.
double unit(double v) {
    if (!(v > 0.0)) {
        return 0.0;
    }
    return std::min(v, 1.0);
}

// The value indices drawn for n values on a view of width_px pixels: at most one per pixel,
// first and last always included.
std::vector<std::size_t> decimated_indices(std::size_t n, int width_px) {
    const std::size_t m = std::min<std::size_t>(static_cast<std::size_t>(std::max(width_px, 0)), n);
    std::vector<std::size_t> idx(m);
    if (m == 0) {
        return idx;
    }
    if (m == 1) {
        idx[0] = 0;
        return idx;
    }
    const double s = static_cast<double>(n - 1) / static_cast<double>(m - 1);
    for (std::size_t j = 0; j + 1 < m; ++j) {
        idx[j] = static_cast<std::size_t>(static_cast<double>(j) * s);
    }
    idx[m - 1] = n - 1;
    return idx;
}

// Spectrum levels inside the tuning range, -120 dB at the bottom and 0 dB at the top, with
// the x of each; nothing when the frequencies do not match the levels one to one.
template <typename ToX>
std::vector<double> spectrum_values(const std::vector<double> &levels_db,
                                    const std::vector<double> &freqs, ToX to_x,
                                    std::vector<double> &xs) {
    std::vector<double> values;
    if (freqs.size() != levels_db.size()) {
        return values;
    }
    for (std::size_t i = 0; i < levels_db.size(); ++i) {
        if (freqs[i] >= TUNE_MIN && freqs[i] <= TUNE_MAX) {
            values.push_back(unit((levels_db[i] + 120.0) / 120.0));
            xs.push_back(to_x(freqs[i]));
        }
    }
    return values;
}

// Envelope values scaled so that the largest reaches the top.
std::vector<double> envelope_values(const std::vector<double> &envelope) {
    double top = 0.000001;
    for (const double v : envelope) {
        top = std::max(top, v); // a NaN never wins: max keeps its first argument then
    }
    std::vector<double> values;
    values.reserve(envelope.size());
    for (const double v : envelope) {
        values.push_back(unit(v / top));
    }
    return values;
}

} // namespace

Plot::Plot(const QString &kind_name, QWidget *parent)
    : QWidget(parent), kind(kind_name), _fft(kind_name == QLatin1String("fft")) {
    if (!_fft && kind_name != QLatin1String("wave")) {
        throw std::invalid_argument("Plot kind must be \"wave\" or \"fft\"");
    }
    setMinimumHeight(140);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (_fft) {
        setCursor(Qt::SizeHorCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
}

void Plot::set_data(std::vector<double> values, std::optional<std::vector<double>> freqs) {
    data = std::move(values);
    if (freqs) {
        freq = std::move(*freqs);
    }
    update();
}

// Painting and the mouse both go through this pair so a click lands on the drawn frequency.
double Plot::frequency_x(double frequency) const {
    return tuning_x(frequency, width());
}

double Plot::x_frequency(double x) const {
    return x_tuning(x, width());
}

void Plot::set_frequency(double frequency, bool notify) {
    if (std::isnan(frequency)) {
        return; // there is no sensible frequency to show
    }
    // nearbyint rounds halves to even under the default rounding mode.
    const double f = std::clamp(std::nearbyint(frequency), static_cast<double>(TUNE_MIN),
                                static_cast<double>(TUNE_MAX));
    if (f == carrier) {
        return;
    }
    carrier = f;
    update();
    if (notify) {
        emit frequencyChanged(f);
    }
}

void Plot::_tune_at(double x) {
    set_frequency(x_frequency(x), true);
}

void Plot::mousePressEvent(QMouseEvent *event) {
    if (!_fft || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    _dragging = true;
    _tune_at(event->position().x());
    event->accept();
}

void Plot::mouseMoveEvent(QMouseEvent *event) {
    if (!_fft || !_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    _tune_at(event->position().x());
    event->accept();
}

void Plot::mouseReleaseEvent(QMouseEvent *event) {
    if (!_fft || event->button() != Qt::LeftButton || !_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _tune_at(event->position().x());
    _dragging = false;
    emit frequencyCommitted(carrier);
    event->accept();
}

void Plot::mouseDoubleClickEvent(QMouseEvent *event) {
    if (!_fft || event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    _dragging = false;
    set_frequency(CARRIER, true);
    emit frequencyCommitted(carrier);
    event->accept();
}

void Plot::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if (!_fft || (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Home)) {
        QWidget::keyPressEvent(event);
        return;
    }
    set_frequency(stepped_frequency(carrier, key, event->modifiers() & Qt::ShiftModifier), true);
    // Every key press commits, also at a limit, so auto-repeat commits once per repeat.
    emit frequencyCommitted(carrier);
    event->accept();
}

void Plot::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), BACKGROUND);
    if (_fft) {
        draw_band(painter);
    }
    draw_grid(painter);
    draw_curve(painter);
    if (_fft) {
        draw_marker(painter);
    }
}

void Plot::draw_band(QPainter &painter) const {
    const double left = frequency_x(carrier - bandwidth / 2.0);
    const double right = frequency_x(carrier + bandwidth / 2.0);
    painter.fillRect(QRectF(left, 0.0, right - left, height()), BAND);
}

void Plot::draw_grid(QPainter &painter) const {
    painter.setPen(QPen(GRID, 1));
    const int w = width();
    const int h = height();
    for (int i = 1; i <= 4; ++i) {
        const int y = h * i / 5;
        painter.drawLine(0, y, w, y);
    }
    for (int i = 1; i <= 8; ++i) {
        const int x = w * i / 9;
        painter.drawLine(x, 0, x, h);
    }
}

void Plot::draw_curve(QPainter &painter) const {
    if (data.size() < 2) {
        return;
    }
    // Values mapped to 0..1 (bottom..top); for the spectrum also the x of each.
    std::vector<double> xs;
    const std::vector<double> values =
        _fft ? spectrum_values(
                   data, freq, [this](double f) { return frequency_x(f); }, xs)
             : envelope_values(data);
    if (values.size() < 2) {
        return;
    }
    const std::vector<std::size_t> idx = decimated_indices(values.size(), width());
    const double span_y = height() - 2 * CURVE_MARGIN_PX;
    const double step_x =
        idx.size() > 1 ? static_cast<double>(width() - 1) / static_cast<double>(idx.size() - 1)
                       : 0.0;
    // The polyline goes out as separate segments: stroking one long, self-overlapping path
    // with a 1.3-pixel pen costs several milliseconds at a thousand points, single segments a
    // tenth of that, and their square caps fill the joins.
    std::vector<QLineF> segments;
    segments.reserve(idx.size());
    QPointF previous;
    for (std::size_t j = 0; j < idx.size(); ++j) {
        const double x = _fft ? xs[idx[j]] : static_cast<double>(j) * step_x;
        const QPointF point(x, (1.0 - values[idx[j]]) * span_y + CURVE_MARGIN_PX);
        if (j > 0) {
            segments.emplace_back(previous, point);
        }
        previous = point;
    }
    painter.setPen(QPen(_fft ? FFT_CURVE : WAVE_CURVE, 1.3));
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
}

void Plot::draw_marker(QPainter &painter) const {
    const double x = frequency_x(carrier);
    painter.setPen(QPen(MARKER, 1.5, Qt::DashLine));
    painter.drawLine(QLineF(x, 0.0, x, height()));

    const QString text = QString::asprintf("%.3f kHz", carrier / 1000.0);
    const double box_w = fontMetrics().horizontalAdvance(text) + 10;
    const double label_x = std::max(0.0, std::min(x + 7.0, width() - box_w));
    painter.fillRect(QRectF(label_x, 3.0, box_w, 19.0), LABEL_BOX);
    painter.setPen(LABEL_TEXT);
    painter.drawText(QPointF(label_x + 5.0, 17.0), text);

    if (hasFocus()) {
        painter.setPen(QPen(FOCUS_FRAME, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

} // namespace telmir
