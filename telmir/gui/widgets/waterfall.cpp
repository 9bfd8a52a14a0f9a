/*
 * Keeps a scrolling picture of recent spectra and turns mouse and key gestures on it into tuning.
 * Each call of add_spectrum merges levels into the current line, colours it through _scale and
 * writes it to the row _top of _image, which is used as a ring; paintEvent unrolls that ring below
 * the axis strip and lays the band, marker and labels over it. A change of size rebuilds the image
 * and makes the column mapping stale, so the mapping is redone before the next line is drawn.
 * Gestures go through set_frequency with notify on and end with frequencyCommitted.
 */
#include "telmir/gui/widgets/waterfall.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

#include "telmir/core/dsp/carrier_meter.hpp"
#include "telmir/core/dsp/colour_map.hpp"
#include "telmir/gui/widgets/frequency_axis.hpp"

namespace telmir {

namespace {

const QColor BACKGROUND(0x0e, 0x1e, 0x2d);
const QColor BAND_EDGE(255, 255, 255, 110);
const QColor MARKER(0xe7, 0xb4, 0x56);
const QColor TICK_TEXT(0xdc, 0xe8, 0xf0);
const QColor TICK_BACKDROP(0x0e, 0x1e, 0x2d);
const QColor FOCUS_FRAME(0x65, 0xcf, 0xe3);

constexpr int MIN_HEIGHT_PX = 60;
// Lower than every real level, so the first level merged into a column replaces it.
constexpr double NO_LEVEL = -std::numeric_limits<double>::infinity();
constexpr int AXIS_MARGIN_PX = 7; // tick marks above the labels and a gap below

} // namespace

Waterfall::Waterfall(QWidget *parent) : QWidget(parent) {
    setMinimumHeight(MIN_HEIGHT_PX);
    // Qt no longer clears the background, so paintEvent has to cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::SizeHorCursor);
    setFocusPolicy(Qt::StrongFocus);
}

double Waterfall::frequency_x(double frequency) const {
    return tuning_x(frequency, width());
}

void Waterfall::set_frequency(double frequency, bool notify) {
    // NaN would pass through the clamp and, being unequal even to itself, would count as a change
    // on every call.
    if (std::isnan(frequency)) {
        return;
    }
    const double f = std::clamp(std::nearbyint(frequency), static_cast<double>(TUNE_MIN),
                                static_cast<double>(TUNE_MAX));
    if (f == carrier) {
        return;
    }
    // Stored before the signal, so a slot that reads carrier sees the new value, and one that sets
    // the same frequency again stops at the comparison above.
    carrier = f;
    update();
    if (notify) {
        emit frequencyChanged(f);
    }
}

std::optional<double> Waterfall::line_near(double frequency) const {
    return strongest_line(_levels, _freqs, frequency - SNAP_HZ, frequency + SNAP_HZ);
}

void Waterfall::set_history_shown(bool shown) {
    _history_shown = shown;
    // Equal minimum and maximum fix the widget at the height of the axis strip; showing the
    // history again lifts the upper limit.
    setMinimumHeight(shown ? MIN_HEIGHT_PX : axis_height());
    setMaximumHeight(shown ? QWIDGETSIZE_MAX : axis_height());
    clear();
}

void Waterfall::clear() {
    // _top may stay where it is: with all rows blank, any row can serve as the newest.
    _image.fill(BACKGROUND);
    _ticks_in_line = 0;
    std::fill(_line_db.begin(), _line_db.end(), NO_LEVEL);
    update();
}

void Waterfall::resizeEvent(QResizeEvent * /*event*/) {
    if (_image.size() != history_size()) {
        _fit_image();
    }
}

// The picture so far is stretched to the new size, so a change of layout (another language,
// the window resized) keeps the history. Also run when data comes before the first resize
// event (a widget that was never shown gets none).
void Waterfall::_fit_image() {
    QImage fitted(history_size(), QImage::Format_RGB32);
    fitted.fill(BACKGROUND);
    if (!_image.isNull()) {
        QImage ordered(_image.size(), QImage::Format_RGB32);
        QPainter unwrap(&ordered);
        // Uses the old _image and _top, so it has to run before both are replaced below. The copy
        // has its newest line in row 0, which is why _top restarts at 0.
        draw_history(unwrap, 0);
        unwrap.end();
        QPainter(&fitted).drawImage(fitted.rect(), ordered);
    }
    const int fitted_rows = fitted.height();
    _image = std::move(fitted);
    _top = 0;
    const double seconds_per_row = HISTORY_S / fitted_rows;
    // 250 rows give 0.12 s per row, or 2.4 ticks, rounded up to 3. Subtracting 1e-9 stops a
    // quotient that rounding left just above a whole number from gaining an extra tick.
    _ticks_per_line = std::max(1, static_cast<int>(std::ceil(seconds_per_row / TICK_S - 1e-9)));
    _ticks_in_line = 0;
    _line_db.assign(static_cast<std::size_t>(_image.width()), NO_LEVEL);
    // No accepted spectrum has 0 bins, so this forces a new mapping for the new width.
    _mapped_bins = 0;
    update();
}

// Each column reads the spectrum between the two bins round its frequency, so a line falls
// on the column the spectrum draws it at, however many columns share a bin.
void Waterfall::_map_columns() {
    const auto columns = static_cast<std::size_t>(_image.width());
    _bin.resize(columns);
    _weight.resize(columns);
    const double first_hz = _freqs.front();
    // The first spacing stands for all, so the frequencies must be evenly spaced and ascending.
    // With bins 10 Hz apart from 0, a column at 17204 Hz gets position 1720.4: lower bin 1720,
    // weight 0.4.
    const double bin_hz = _freqs[1] - _freqs[0];
    const std::size_t last = _freqs.size() - 1;
    for (std::size_t x = 0; x < columns; ++x) {
        const double position =
            std::clamp((x_tuning(static_cast<double>(x), width()) - first_hz) / bin_hz, 0.0,
                       static_cast<double>(last));
        // Capped at last - 1 so that the bin above always exists; the top frequency then reads the
        // last bin with weight 1.
        const auto k = std::min(static_cast<std::size_t>(position), last - 1);
        _bin[x] = k;
        _weight[x] = position - static_cast<double>(k);
    }
    _mapped_bins = _freqs.size();
}

void Waterfall::add_spectrum(std::span<const double> levels_db, std::span<const double> freqs) {
    // Fewer than two bins would leave no spacing to map columns with.
    if (!_history_shown || levels_db.size() != freqs.size() || freqs.size() < 2) {
        return;
    }
    if (_image.size() != history_size()) {
        _fit_image();
    }
    _levels.assign(levels_db.begin(), levels_db.end());
    _freqs.assign(freqs.begin(), freqs.end());
    // Only the length is compared: spectra of equal length are taken to share the same
    // frequencies.
    if (_mapped_bins != _freqs.size()) {
        _map_columns();
    }
    const auto first = std::lower_bound(freqs.begin(), freqs.end(), double{TUNE_MIN});
    const auto last = std::upper_bound(first, freqs.end(), double{TUNE_MAX});
    // The scale follows the tuning range alone, both ends included, so strong signals outside it
    // do not shift the colours.
    _scale.follow(levels_db.subspan(static_cast<std::size_t>(first - freqs.begin()),
                                    static_cast<std::size_t>(last - first)));
    // Tested before counting, so a full line stays in place until the next spectrum arrives: with
    // 3 ticks per line, the fourth spectrum moves on. From row 0 the ring wraps to the bottom row,
    // overwriting the oldest line.
    if (_ticks_in_line == _ticks_per_line) {
        // The current line is complete: the next one takes the row above it.
        _top = _top == 0 ? _image.height() - 1 : _top - 1;
        _ticks_in_line = 0;
        std::fill(_line_db.begin(), _line_db.end(), NO_LEVEL);
    }
    ++_ticks_in_line;
    for (std::size_t x = 0; x < _line_db.size(); ++x) {
        // Levels of -80 and -60 dB with weight 0.25 give -75 dB.
        const double level =
            _levels[_bin[x]] + _weight[x] * (_levels[_bin[x] + 1] - _levels[_bin[x]]);
        _line_db[x] = std::max(_line_db[x], level);
    }
    _draw_line();
    update();
}

// Redrawn on every tick while the line fills, so the top line is live.
void Waterfall::_draw_line() {
    auto *row = reinterpret_cast<QRgb *>(_image.scanLine(_top));
    for (std::size_t x = 0; x < _line_db.size(); ++x) {
        // RGB32 pixels need their top byte set to 0xff. Only colours are stored, so finished lines
        // keep theirs when the scale moves later.
        row[x] = VIRIDIS[_scale.index(_line_db[x])] | 0xff000000u;
    }
}

void Waterfall::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int axis = axis_height();
    painter.fillRect(QRect(0, 0, width(), axis), BACKGROUND);
    draw_history(painter, axis);
    draw_band(painter);
    draw_marker(painter);
    draw_frequency_ticks(painter, width(), TICK_TEXT, TICK_BACKDROP);
    if (hasFocus()) {
        painter.setPen(QPen(FOCUS_FRAME, 1, Qt::DotLine));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so -2
        // leaves the same one-pixel margin on all four sides.
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

// The strip along the top that holds the frequency labels, so they hide no history.
int Waterfall::axis_height() const {
    return fontMetrics().height() + AXIS_MARGIN_PX;
}

QSize Waterfall::history_size() const {
    // At least one pixel each way, so the image can be allocated and the division by its rows is
    // never by zero.
    return {std::max(1, width()), std::max(1, height() - axis_height())};
}

// The ring is drawn in two pieces: from the newest row to the image's end, then the rest.
void Waterfall::draw_history(QPainter &painter, int top_y) const {
    if (_image.isNull()) {
        painter.fillRect(QRect(0, top_y, width(), height() - top_y), BACKGROUND);
        return;
    }
    const int h = _image.height();
    // With 300 rows and _top at 120, rows 120 to 299 come first and rows 0 to 119 follow 180
    // pixels further down.
    painter.drawImage(QPoint(0, top_y), _image, QRect(0, _top, _image.width(), h - _top));
    if (_top > 0) {
        painter.drawImage(QPoint(0, top_y + h - _top), _image, QRect(0, 0, _image.width(), _top));
    }
}

void Waterfall::draw_band(QPainter &painter) const {
    painter.setPen(QPen(BAND_EDGE, 1, Qt::DotLine));
    for (const double edge : {carrier - bandwidth / 2.0, carrier + bandwidth / 2.0}) {
        const double x = frequency_x(edge);
        painter.drawLine(QLineF(x, 0.0, x, height()));
    }
}

void Waterfall::draw_marker(QPainter &painter) const {
    const double x = frequency_x(carrier);
    painter.setPen(QPen(MARKER, 1.5, Qt::DashLine));
    painter.drawLine(QLineF(x, 0.0, x, height()));
}

void Waterfall::_tune_at(double x) {
    // A drag may leave the widget; set_frequency clamps the result to the tuning range.
    set_frequency(x_tuning(x, width()), true);
}

void Waterfall::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    _dragging = true;
    _tune_at(event->position().x());
    event->accept();
}

void Waterfall::mouseMoveEvent(QMouseEvent *event) {
    if (!_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    _tune_at(event->position().x());
    event->accept();
}

void Waterfall::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _tune_at(event->position().x());
    _dragging = false;
    // Sent even if the frequency did not change, after the release position has been tuned.
    emit frequencyCommitted(carrier);
    event->accept();
}

void Waterfall::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The release that follows a double click then neither tunes away from the snapped line nor
    // commits a second time.
    _dragging = false;
    const double clicked = x_tuning(event->position().x(), width());
    // The search is centred on the click, not on the current carrier; with no line in reach the
    // clicked frequency is used.
    set_frequency(line_near(clicked).value_or(clicked), true);
    emit frequencyCommitted(carrier);
    event->accept();
}

void Waterfall::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Home) {
        QWidget::keyPressEvent(event);
        return;
    }
    set_frequency(stepped_frequency(carrier, key, event->modifiers() & Qt::ShiftModifier), true);
    // Each key press is a complete gesture, so it commits at once, even at the end of the range.
    emit frequencyCommitted(carrier);
    event->accept();
}

} // namespace telmir
