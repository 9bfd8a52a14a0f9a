#include "telmir/gui/widgets/plot.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <QFontMetrics>
#include <QLineF>
#include <QPainter>

#include "telmir/gui/widgets/view_style.hpp"

namespace telmir {

namespace {

constexpr int CURVE_MARGIN_PX = 6; // value 1 sits this far below the top, value 0 above the bottom
constexpr int LEVEL_LINE_GAP_PX = 16; // the least room between two labelled level lines
constexpr double LEVEL_STEPS_DB[] = {10.0, 20.0, 40.0, 60.0};
constexpr int LABEL_INSET_PX = 3;
const QChar MINUS(0x2212);

// The pixels of a label drawn with its baseline starting at (x, baseline), a pixel round it.
QRect label_rect(const QFontMetrics &metrics, double x, double baseline, const QString &label) {
    const QRectF box(x - 1.0, baseline - metrics.ascent() - 1.0,
                     metrics.horizontalAdvance(label) + 2.0, metrics.height() + 2.0);
    return box.toAlignedRect();
}

// Clamps to 0..1; NaN counts as the bottom so one bad value cannot break the polyline.
double unit(double v) {
    if (!(v > 0.0)) {
        return 0.0;
    }
    return std::min(v, 1.0);
}

// The value index drawn at point j of m for n values on a view of at most one point per pixel:
// first and last always included (m = min(n, width), at least 2).
std::size_t decimated_index(std::size_t j, std::size_t m, std::size_t n) {
    if (j + 1 == m) {
        return n - 1;
    }
    const double s = static_cast<double>(n - 1) / static_cast<double>(m - 1);
    return static_cast<std::size_t>(static_cast<double>(j) * s);
}

// Spectrum levels inside the tuning band on 0..1 of the level range, with the x of each, into
// values and xs (emptied first); nothing when the frequencies do not match the levels one to
// one.
template <typename ToX>
void spectrum_values(const std::vector<double> &levels_db, const std::vector<double> &freqs,
                     const TuningBand &band, const DbRange &range, ToX to_x,
                     std::vector<double> &values, std::vector<double> &xs) {
    values.clear();
    xs.clear();
    if (freqs.size() != levels_db.size()) {
        return;
    }
    const double span = range.top_db - range.bottom_db;
    for (std::size_t i = 0; i < levels_db.size(); ++i) {
        if (freqs[i] >= band.min_hz && freqs[i] <= band.max_hz) {
            values.push_back(unit((levels_db[i] - range.bottom_db) / span));
            xs.push_back(to_x(freqs[i]));
        }
    }
}

// More bins than pixels (a fine resolution): the strongest of each pixel column, so a narrow
// line is never skipped. Done in place: the kept points never overtake the ones read.
void keep_column_peaks(std::vector<double> &values, std::vector<double> &xs, int width_px) {
    if (values.size() <= static_cast<std::size_t>(std::max(width_px, 1))) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double column = std::floor(xs[i]);
        if (kept > 0 && std::floor(xs[kept - 1]) == column) {
            if (values[i] > values[kept - 1]) {
                values[kept - 1] = values[i];
                xs[kept - 1] = xs[i];
            }
            continue;
        }
        values[kept] = values[i];
        xs[kept] = xs[i];
        ++kept;
    }
    values.resize(kept);
    xs.resize(kept);
}

// Envelope values scaled so that the largest reaches the top, into values (emptied first).
void envelope_values(const std::vector<double> &envelope, std::vector<double> &values) {
    double top = 0.000001;
    for (const double v : envelope) {
        top = std::max(top, v); // a NaN never wins: max keeps its first argument then
    }
    values.clear();
    for (const double v : envelope) {
        values.push_back(unit(v / top));
    }
}

QString signed_number(double value, const ViewTexts &texts) {
    const QString digits = view_number(std::fabs(value), 0, texts);
    return value < 0.0 ? MINUS + digits : digits;
}

} // namespace

Plot::Plot(const QString &kind_name, QWidget *parent)
    : QWidget(parent), kind(kind_name), _fft(kind_name == QLatin1String("fft")),
      _axis(*this, carrier, [this](double /*clicked_hz*/) { return _axis.band().default_hz; }) {
    if (!_fft && kind_name != QLatin1String("wave")) {
        throw std::invalid_argument("Plot kind must be \"wave\" or \"fft\"");
    }
    setMinimumHeight(140);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (_fft) {
        setCursor(Qt::SizeHorCursor);
        setFocusPolicy(Qt::StrongFocus);
        installEventFilter(&_axis);
    }
    connect(&_axis, &FrequencyAxis::frequencyChanged, this, &Plot::frequencyChanged);
    connect(&_axis, &FrequencyAxis::frequencyCommitted, this, &Plot::frequencyCommitted);
}

void Plot::set_data(std::vector<double> values, std::optional<std::vector<double>> freqs) {
    data = std::move(values);
    if (freqs) {
        freq = std::move(*freqs);
    }
    update();
}

void Plot::set_band(const TuningBand &band) {
    _axis.set_band(band);
}

const TuningBand &Plot::band() const noexcept {
    return _axis.band();
}

double Plot::frequency_x(double frequency) const {
    return _axis.x(frequency);
}

void Plot::set_frequency(double frequency, bool notify) {
    _axis.set_frequency(frequency, notify);
}

void Plot::set_db_range(const DbRange &range) {
    if (!(range.top_db > range.bottom_db) || range == _db_range) {
        return;
    }
    _db_range = range;
    update();
}

void Plot::set_peaks(std::vector<double> levels_db) {
    _peaks = std::move(levels_db);
    update();
}

void Plot::set_time_step(double seconds) {
    _time_step_s = std::max(0.0, seconds);
    update();
}

void Plot::set_double_click_target(FrequencyAxis::DoubleClickTarget target) {
    _axis.set_double_click_target(std::move(target));
}

void Plot::set_texts(const ViewTexts &texts) {
    _texts = texts;
    update();
}

void Plot::set_no_input(bool no_input) {
    if (no_input == _no_input) {
        return;
    }
    _no_input = no_input;
    update();
}

void Plot::paintEvent(QPaintEvent * /*event*/) {
    const LayerKey key = _layer_key();
    if (_layer.isNull() || !(key == _drawn_for)) {
        _layer = QPixmap(size());
        QPainter layer(&_layer);
        _labels.clear();
        _draw_layer(layer, _labels);
        _drawn_for = key;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawPixmap(0, 0, _layer);
    if (_no_input) {
        draw_note(painter, *this, _texts.no_input);
    } else if (_fft) {
        _draw_curve(painter, _peaks, view_colour::PEAK_CURVE);
        _draw_curve(painter, data, view_colour::FFT_CURVE);
    } else {
        _draw_curve(painter, data, view_colour::WAVE_CURVE);
    }
    // The axis labels stay readable where a curve crosses them.
    if (!_no_input) {
        for (const QRect &label : _labels) {
            painter.drawPixmap(label, _layer, label);
        }
    }
    if (_fft) {
        _draw_marker(painter);
    }
}

Plot::LayerKey Plot::_layer_key() const {
    LayerKey key;
    key.size = size();
    key.band = _axis.band();
    key.texts = _texts.decibels + _texts.seconds + _texts.decimal;
    if (_fft) {
        key.carrier = carrier;
        key.bandwidth = bandwidth;
        key.range = _db_range;
    } else {
        key.seconds = _data_seconds();
    }
    return key;
}

// The time the envelope data spans, or 0 without a time step.
double Plot::_data_seconds() const {
    return data.size() > 1 ? static_cast<double>(data.size() - 1) * _time_step_s : 0.0;
}

void Plot::_draw_layer(QPainter &painter, std::vector<QRect> &labels) const {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), view_colour::BACKGROUND);
    if (_fft) {
        _draw_band(painter);
        _draw_level_axis(painter, labels);
    } else {
        _draw_grid(painter);
        _draw_time_axis(painter, labels);
    }
}

void Plot::_draw_band(QPainter &painter) const {
    const double left = frequency_x(carrier - bandwidth / 2.0);
    const double right = frequency_x(carrier + bandwidth / 2.0);
    painter.fillRect(QRectF(left, 0.0, right - left, height()), view_colour::BAND);
}

// The envelope's grid: four level lines and, without a time axis, eight time lines.
void Plot::_draw_grid(QPainter &painter) const {
    painter.setPen(QPen(view_colour::GRID, 1));
    const int w = width();
    const int h = height();
    for (int i = 1; i <= 4; ++i) {
        const int y = h * i / 5;
        painter.drawLine(0, y, w, y);
    }
    if (_data_seconds() >= 1.0) {
        return;
    }
    for (int i = 1; i <= 8; ++i) {
        const int x = w * i / 9;
        painter.drawLine(x, 0, x, h);
    }
}

double Plot::_value_y(double unit_value) const {
    return (1.0 - unit_value) * (height() - 2 * CURVE_MARGIN_PX) + CURVE_MARGIN_PX;
}

// The spectrum's grid: a line at every labelled level, on whole steps of dB as many as fit,
// and one at every labelled frequency of the axis under it.
void Plot::_draw_level_axis(QPainter &painter, std::vector<QRect> &labels) const {
    painter.setPen(QPen(view_colour::GRID, 1));
    for (const int f : frequency_ticks(width(), fontMetrics(), _axis.band())) {
        const double x = std::round(frequency_x(f));
        painter.drawLine(QLineF(x, 0.0, x, height()));
    }
    const double span = _db_range.top_db - _db_range.bottom_db;
    const double px_per_db = (height() - 2 * CURVE_MARGIN_PX) / span;
    double step = LEVEL_STEPS_DB[std::size(LEVEL_STEPS_DB) - 1];
    for (const double candidate : LEVEL_STEPS_DB) {
        if (candidate * px_per_db >= LEVEL_LINE_GAP_PX) {
            step = candidate;
            break;
        }
    }
    const QFontMetrics metrics = fontMetrics();
    bool first = true;
    for (double level = std::floor(_db_range.top_db / step) * step; level > _db_range.bottom_db;
         level -= step) {
        const double y = std::round(_value_y((level - _db_range.bottom_db) / span));
        if (y < metrics.ascent()) {
            continue; // its label would be cut at the top
        }
        painter.setPen(QPen(view_colour::GRID, 1));
        painter.drawLine(QLineF(0.0, y, width(), y));
        // The topmost label carries the unit.
        QString label = signed_number(level, _texts);
        if (first) {
            label += QLatin1Char(' ') + _texts.decibels;
        }
        first = false;
        painter.setPen(view_colour::AXIS_TEXT);
        painter.drawText(QPointF(LABEL_INSET_PX, y - 2.0), label);
        labels.push_back(label_rect(metrics, LABEL_INSET_PX, y - 2.0, label));
    }
}

// The envelope's time axis: a line at every whole second before the newest value (at the
// right edge), labelled at the bottom ("−3 s").
void Plot::_draw_time_axis(QPainter &painter, std::vector<QRect> &labels) const {
    const double seconds = _data_seconds();
    if (seconds < 1.0) {
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    const double right = width() - 1;
    for (int s = 0; s <= static_cast<int>(seconds); ++s) {
        const double x = std::round(right * (1.0 - s / seconds));
        painter.setPen(QPen(view_colour::GRID, 1));
        painter.drawLine(QLineF(x, 0.0, x, height()));
        const QString label = (s == 0 ? QStringLiteral("0") : MINUS + QString::number(s)) +
                              QLatin1Char(' ') + _texts.seconds;
        const double w = metrics.horizontalAdvance(label);
        const double left = std::clamp(x - w - LABEL_INSET_PX, 0.0, right - w);
        painter.setPen(view_colour::AXIS_TEXT);
        painter.drawText(QPointF(left, height() - LABEL_INSET_PX), label);
        labels.push_back(label_rect(metrics, left, height() - LABEL_INSET_PX, label));
    }
}

// The curve's points are worked out in storage kept from one paint to the next, so a paint
// allocates nothing once the view has drawn its widest curve.
void Plot::_draw_curve(QPainter &painter, const std::vector<double> &levels, const QColor &colour) {
    if (levels.size() < 2) {
        return;
    }
    // Values mapped to 0..1 (bottom..top); for the spectrum also the x of each.
    std::vector<double> &values = _curve_values;
    std::vector<double> &xs = _curve_xs;
    if (_fft) {
        spectrum_values(
            levels, freq, _axis.band(), _db_range, [this](double f) { return frequency_x(f); },
            values, xs);
        keep_column_peaks(values, xs, width());
    } else {
        envelope_values(levels, values);
    }
    const std::size_t n = values.size();
    if (n < 2) {
        return;
    }
    const std::size_t m = std::min<std::size_t>(static_cast<std::size_t>(std::max(width(), 0)), n);
    if (m < 2) {
        return;
    }
    const double step_x = static_cast<double>(width() - 1) / static_cast<double>(m - 1);
    // The polyline goes out as separate segments, drawn with a cosmetic one-pixel pen: the
    // rasteriser draws those as lines, where any wider pen is stroked into polygons and filled
    // (a third of the view's paint at a thousand points).
    _curve_segments.clear();
    QPointF previous;
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t i = decimated_index(j, m, n);
        const double x = _fft ? xs[i] : static_cast<double>(j) * step_x;
        const QPointF point(x, _value_y(values[i]));
        if (j > 0) {
            _curve_segments.emplace_back(previous, point);
        }
        previous = point;
    }
    QPen pen(colour, 1.0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawLines(_curve_segments.data(), static_cast<int>(_curve_segments.size()));
}

void Plot::_draw_marker(QPainter &painter) {
    const double x = frequency_x(carrier);
    draw_marker_line(painter, x, height());

    const QStaticText &text =
        _marker_texts.text(frequency_text(carrier, _axis.band(), _texts), font());
    const double box_w = std::ceil(text.size().width()) + 10;
    const double label_x = std::max(0.0, std::min(x + 7.0, width() - box_w));
    painter.fillRect(QRectF(label_x, 3.0, box_w, 19.0), view_colour::LABEL_BOX);
    painter.setPen(view_colour::LABEL_TEXT);
    painter.drawStaticText(QPointF(label_x + 5.0, 17.0 - fontMetrics().ascent()), text);
    draw_focus_frame(painter, *this);
}

} // namespace telmir
