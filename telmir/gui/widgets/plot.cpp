#include "telmir/gui/widgets/plot.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <QLineF>
#include <QPainter>

#include "telmir/gui/widgets/view_style.hpp"

namespace telmir {

namespace {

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

// Spectrum levels inside the tuning band, -120 dB at the bottom and 0 dB at the top, with
// the x of each; nothing when the frequencies do not match the levels one to one.
template <typename ToX>
std::vector<double> spectrum_values(const std::vector<double> &levels_db,
                                    const std::vector<double> &freqs, const TuningBand &band,
                                    ToX to_x, std::vector<double> &xs) {
    std::vector<double> values;
    if (freqs.size() != levels_db.size()) {
        return values;
    }
    for (std::size_t i = 0; i < levels_db.size(); ++i) {
        if (freqs[i] >= band.min_hz && freqs[i] <= band.max_hz) {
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

void Plot::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), view_colour::BACKGROUND);
    if (_fft) {
        _draw_band(painter);
    }
    _draw_grid(painter);
    _draw_curve(painter);
    if (_fft) {
        _draw_marker(painter);
    }
}

void Plot::_draw_band(QPainter &painter) const {
    const double left = frequency_x(carrier - bandwidth / 2.0);
    const double right = frequency_x(carrier + bandwidth / 2.0);
    painter.fillRect(QRectF(left, 0.0, right - left, height()), view_colour::BAND);
}

void Plot::_draw_grid(QPainter &painter) const {
    painter.setPen(QPen(view_colour::GRID, 1));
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

void Plot::_draw_curve(QPainter &painter) const {
    if (data.size() < 2) {
        return;
    }
    // Values mapped to 0..1 (bottom..top); for the spectrum also the x of each.
    std::vector<double> xs;
    const std::vector<double> values =
        _fft ? spectrum_values(
                   data, freq, _axis.band(), [this](double f) { return frequency_x(f); }, xs)
             : envelope_values(data);
    if (values.size() < 2) {
        return;
    }
    const std::vector<std::size_t> idx = decimated_indices(values.size(), width());
    const double span_y = height() - 2 * CURVE_MARGIN_PX;
    const double step_x =
        idx.size() > 1 ? static_cast<double>(width() - 1) / static_cast<double>(idx.size() - 1)
                       : 0.0;
    // The polyline goes out as separate segments, drawn with a cosmetic one-pixel pen: the
    // rasteriser draws those as lines, where any wider pen is stroked into polygons and filled
    // (a third of the view's paint at a thousand points).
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
    QPen pen(_fft ? view_colour::FFT_CURVE : view_colour::WAVE_CURVE, 1.0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
}

void Plot::_draw_marker(QPainter &painter) const {
    const double x = frequency_x(carrier);
    draw_marker_line(painter, x, height());

    const QString text = frequency_text(carrier, _axis.band());
    const double box_w = fontMetrics().horizontalAdvance(text) + 10;
    const double label_x = std::max(0.0, std::min(x + 7.0, width() - box_w));
    painter.fillRect(QRectF(label_x, 3.0, box_w, 19.0), view_colour::LABEL_BOX);
    painter.setPen(view_colour::LABEL_TEXT);
    painter.drawText(QPointF(label_x + 5.0, 17.0), text);
    draw_focus_frame(painter, *this);
}

} // namespace telmir
