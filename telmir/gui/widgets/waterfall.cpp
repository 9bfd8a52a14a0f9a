#include "telmir/gui/widgets/waterfall.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFontMetrics>
#include <QLineF>
#include <QPainter>

#include "telmir/core/dsp/carrier_meter.hpp"
#include "telmir/core/dsp/colour_map.hpp"
#include "telmir/gui/widgets/view_style.hpp"

namespace telmir {

namespace {

constexpr int MIN_HEIGHT_PX = 60;
// Lower than every real level, so the first level merged into a column replaces it.
constexpr double NO_LEVEL = -std::numeric_limits<double>::infinity();
constexpr int AXIS_MARGIN_PX = 7; // tick marks above the labels and a gap below

} // namespace

Waterfall::Waterfall(QWidget *parent)
    : QWidget(parent), _axis(*this, carrier, [this](double clicked_hz) {
          return line_near(clicked_hz).value_or(clicked_hz);
      }) {
    setMinimumHeight(MIN_HEIGHT_PX);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::SizeHorCursor);
    setFocusPolicy(Qt::StrongFocus);
    installEventFilter(&_axis);
    connect(&_axis, &FrequencyAxis::frequencyChanged, this, &Waterfall::frequencyChanged);
    connect(&_axis, &FrequencyAxis::frequencyCommitted, this, &Waterfall::frequencyCommitted);
}

double Waterfall::frequency_x(double frequency) const {
    return _axis.x(frequency);
}

void Waterfall::set_band(const TuningBand &band) {
    if (band == _axis.band()) {
        return;
    }
    _axis.set_band(band);
    _mapped_bins = 0; // the columns stand for other frequencies now
    _levels.clear();
    _freqs.clear();
    _scale = WaterfallScale(); // and the level it followed was another band's
    clear();
}

const TuningBand &Waterfall::band() const noexcept {
    return _axis.band();
}

void Waterfall::set_frequency(double frequency, bool notify) {
    _axis.set_frequency(frequency, notify);
}

std::optional<double> Waterfall::line_near(double frequency) const {
    return strongest_line(_levels, _freqs, frequency - SNAP_HZ, frequency + SNAP_HZ);
}

void Waterfall::set_history_shown(bool shown) {
    _history_shown = shown;
    setMinimumHeight(shown ? MIN_HEIGHT_PX : _axis_height());
    setMaximumHeight(shown ? QWIDGETSIZE_MAX : _axis_height());
    clear();
}

void Waterfall::clear() {
    _image.fill(view_colour::BACKGROUND);
    std::fill(_row_utc.begin(), _row_utc.end(), std::numeric_limits<double>::quiet_NaN());
    _ticks_in_line = 0;
    std::fill(_line_db.begin(), _line_db.end(), NO_LEVEL);
    update();
}

void Waterfall::resizeEvent(QResizeEvent * /*event*/) {
    if (_image.size() != _history_size()) {
        _fit_image();
    }
}

// The picture so far is stretched to the new size, so a change of layout (another language,
// the window resized) keeps the history. Also run when data comes before the first resize
// event (a widget that was never shown gets none).
void Waterfall::_fit_image() {
    QImage fitted(_history_size(), QImage::Format_RGB32);
    fitted.fill(view_colour::BACKGROUND);
    if (!_image.isNull()) {
        QImage ordered(_image.size(), QImage::Format_RGB32);
        QPainter unwrap(&ordered);
        _draw_history(unwrap, 0);
        unwrap.end();
        QPainter(&fitted).drawImage(fitted.rect(), ordered);
    }
    const int fitted_rows = fitted.height();
    _image = std::move(fitted);
    _top = 0;
    const double seconds_per_row = HISTORY_S / fitted_rows;
    _ticks_per_line = std::max(1, static_cast<int>(std::ceil(seconds_per_row / TICK_S - 1e-9)));
    _ticks_in_line = 0;
    _line_db.assign(static_cast<std::size_t>(_image.width()), NO_LEVEL);
    // The stretched history keeps no times: its rows stand for other moments now.
    _row_utc.assign(static_cast<std::size_t>(_image.height()),
                    std::numeric_limits<double>::quiet_NaN());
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
    const double bin_hz = _freqs[1] - _freqs[0];
    const std::size_t last = _freqs.size() - 1;
    for (std::size_t x = 0; x < columns; ++x) {
        const double position =
            std::clamp((_axis.frequency(static_cast<double>(x)) - first_hz) / bin_hz, 0.0,
                       static_cast<double>(last));
        const auto k = std::min(static_cast<std::size_t>(position), last - 1);
        _bin[x] = k;
        _weight[x] = position - static_cast<double>(k);
    }
    _mapped_bins = _freqs.size();
}

void Waterfall::set_double_click_target(FrequencyAxis::DoubleClickTarget target) {
    _axis.set_double_click_target(std::move(target));
}

void Waterfall::set_texts(const ViewTexts &texts) {
    _texts = texts;
    update();
}

void Waterfall::set_no_input(bool no_input) {
    if (no_input == _no_input) {
        return;
    }
    _no_input = no_input;
    update();
}

void Waterfall::add_spectrum(std::span<const double> levels_db, std::span<const double> freqs) {
    add_spectrum(levels_db, freqs, std::numeric_limits<double>::quiet_NaN());
}

void Waterfall::add_spectrum(std::span<const double> levels_db, std::span<const double> freqs,
                             double utc_s) {
    if (!_history_shown || levels_db.size() != freqs.size() || freqs.size() < 2) {
        return;
    }
    if (_image.size() != _history_size()) {
        _fit_image();
    }
    _levels.assign(levels_db.begin(), levels_db.end());
    _freqs.assign(freqs.begin(), freqs.end());
    if (_mapped_bins != _freqs.size()) {
        _map_columns();
    }
    const TuningBand &band = _axis.band();
    const auto first =
        std::lower_bound(freqs.begin(), freqs.end(), static_cast<double>(band.min_hz));
    const auto last = std::upper_bound(first, freqs.end(), static_cast<double>(band.max_hz));
    _scale.follow(levels_db.subspan(static_cast<std::size_t>(first - freqs.begin()),
                                    static_cast<std::size_t>(last - first)));
    if (_ticks_in_line == _ticks_per_line) {
        // The current line is complete: the next one takes the row above it.
        _top = _top == 0 ? _image.height() - 1 : _top - 1;
        _ticks_in_line = 0;
        std::fill(_line_db.begin(), _line_db.end(), NO_LEVEL);
    }
    // A new line moves every row (and the time marks with them); a line still filling
    // changes its own row only, so only that row is painted again.
    const bool new_line = _ticks_in_line == 0;
    if (new_line) {
        _row_utc[static_cast<std::size_t>(_top)] = utc_s;
    }
    ++_ticks_in_line;
    for (std::size_t x = 0; x < _line_db.size(); ++x) {
        const double level =
            _levels[_bin[x]] + _weight[x] * (_levels[_bin[x] + 1] - _levels[_bin[x]]);
        _line_db[x] = std::max(_line_db[x], level);
    }
    _draw_line();
    if (new_line) {
        update();
    } else {
        update(QRect(0, _axis_height(), width(), 1));
    }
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
    const int axis = _axis_height();
    painter.fillRect(QRect(0, 0, width(), axis), view_colour::BACKGROUND);
    _draw_history(painter, axis);
    _draw_time_marks(painter, axis);
    _draw_band(painter);
    _draw_marker(painter);
    painter.drawPixmap(0, 0, _axis_layer());
    if (_no_input && _history_shown) {
        draw_note(painter, *this, _texts.no_input);
    }
    draw_focus_frame(painter, *this);
}

// The labels of the frequency axis along the top, on a transparent layer drawn over the marker
// and the band's edges, drawn again only for another width, band or language.
const QPixmap &Waterfall::_axis_layer() {
    const QString key = QStringLiteral("%1 %2 %3 %4")
                            .arg(width())
                            .arg(_axis.band().min_hz)
                            .arg(_axis.band().max_hz)
                            .arg(_texts.decimal);
    if (_axis_pixmap.isNull() || key != _axis_drawn_for) {
        _axis_pixmap = QPixmap(width(), _axis_height());
        _axis_pixmap.fill(Qt::transparent);
        QPainter layer(&_axis_pixmap);
        layer.setFont(font());
        draw_frequency_ticks(layer, width(), view_colour::TICK_TEXT, view_colour::BACKGROUND,
                             _axis.band(), _texts);
        _axis_drawn_for = key;
    }
    return _axis_pixmap;
}

// A mark at the left edge where each whole TIME_MARK_S of UTC time begins, labelled with the
// time of day; the newest at the top, where the history begins.
void Waterfall::_draw_time_marks(QPainter &painter, int top_y) {
    if (!_history_shown || _row_utc.empty()) {
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    const int rows = _image.height();
    double newer = std::numeric_limits<double>::quiet_NaN();
    int last_label_y = -metrics.height();
    for (int i = 0; i < rows; ++i) {
        const double utc = _row_utc[static_cast<std::size_t>((_top + i) % rows)];
        if (!std::isfinite(utc)) {
            newer = utc;
            continue;
        }
        // The row holds a mark when a boundary lies between its time and the newer row's.
        const double boundary = std::floor(utc / TIME_MARK_S + 1.0) * TIME_MARK_S;
        const bool crossed = std::isfinite(newer) && newer >= boundary && utc < boundary;
        newer = utc;
        const int y = top_y + i;
        const int baseline = y + metrics.ascent() / 2 - 1;
        if (!crossed || y - last_label_y < metrics.height() ||
            baseline - metrics.ascent() < top_y || baseline + metrics.descent() > height()) {
            continue;
        }
        const auto seconds = static_cast<long long>(boundary);
        const QString label = QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600 % 24,
                                                seconds / 60 % 60, seconds % 60);
        const QStaticText &text = _mark_texts.text(label, font());
        painter.fillRect(QRect(0, baseline - metrics.ascent(),
                               static_cast<int>(std::ceil(text.size().width())) + 10,
                               metrics.height()),
                         view_colour::NOTE_BOX);
        painter.setPen(view_colour::TICK_TEXT);
        painter.drawLine(0, y, 5, y);
        painter.drawStaticText(QPointF(7.0, baseline - metrics.ascent()), text);
        last_label_y = y;
    }
}

// The strip along the top that holds the frequency labels, so they hide no history.
int Waterfall::_axis_height() const {
    return fontMetrics().height() + AXIS_MARGIN_PX;
}

QSize Waterfall::_history_size() const {
    return {std::max(1, width()), std::max(1, height() - _axis_height())};
}

// The ring is drawn in two pieces: from the newest row to the image's end, then the rest.
void Waterfall::_draw_history(QPainter &painter, int top_y) const {
    if (_image.isNull()) {
        painter.fillRect(QRect(0, top_y, width(), height() - top_y), view_colour::BACKGROUND);
        return;
    }
    const int h = _image.height();
    painter.drawImage(QPoint(0, top_y), _image, QRect(0, _top, _image.width(), h - _top));
    if (_top > 0) {
        painter.drawImage(QPoint(0, top_y + h - _top), _image, QRect(0, 0, _image.width(), _top));
    }
}

void Waterfall::_draw_band(QPainter &painter) const {
    painter.setPen(QPen(view_colour::BAND_EDGE, 1, Qt::DotLine));
    for (const double edge : {carrier - bandwidth / 2.0, carrier + bandwidth / 2.0}) {
        const double x = frequency_x(edge);
        painter.drawLine(QLineF(x, 0.0, x, height()));
    }
}

void Waterfall::_draw_marker(QPainter &painter) const {
    draw_marker_line(painter, frequency_x(carrier), height());
}

} // namespace telmir
