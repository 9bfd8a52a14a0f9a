// Spectrum and envelope view; the spectrum view is also the user's tuning control.
#pragma once

#include <optional>
#include <vector>

#include <QLineF>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include "telmir/core/dsp/processor.hpp"
#include "telmir/core/dsp/spectrum_average.hpp"
#include "telmir/gui/widgets/frequency_axis.hpp"
#include "telmir/gui/widgets/text_cache.hpp"
#include "telmir/gui/widgets/view_style.hpp"

class QPainter;

namespace telmir {

// One widget for both data views of the main window:
//  - kind "wave": the carrier envelope over time, scaled to its own maximum, with a time axis
//    once it knows the time between values;
//  - kind "fft":  the input spectrum across the tuning band (TUNE_MIN..TUNE_MAX on the
//    antenna) on a labelled level axis in dB, with the receive frequency marked, the receive
//    band shaded and the held peaks behind it when given. It is tuned by the gestures of its
//    FrequencyAxis (click, drag, the Left/Right/Home keys); a double click goes where the
//    owner's target says (the band's default until set).
// The widget paints itself completely and opaquely and refuses no data. What stays from one
// set of data to the next (background, band, grid, axes) is drawn once into a cached layer,
// so that new data costs only its curve.
class Plot : public QWidget {
    Q_OBJECT

public:
    // The level range of the spectrum until set_db_range.
    static constexpr DbRange DEFAULT_DB_RANGE{-120.0, 0.0};

    // kind is "wave" or "fft"; anything else throws std::invalid_argument.
    explicit Plot(const QString &kind, QWidget *parent = nullptr);

    // Replaces the values to draw (envelope values, or levels in dB for "fft"); freq, when
    // given, replaces the frequency of each level. Schedules a repaint.
    void set_data(std::vector<double> values, std::optional<std::vector<double>> freqs = {});

    // The tuning band shown and tuned in, the antenna's until set; the owner tunes into the
    // new band afterwards. Repaints.
    void set_band(const TuningBand &band);
    const TuningBand &band() const noexcept;

    // Pixel column of a frequency: the band's lower edge maps to 0 and its upper edge to
    // width - 1; not clamped.
    double frequency_x(double frequency) const;

    // Rounds to whole hertz (halves to even) and clamps into the band. Nothing happens
    // when the result is the frequency already shown; otherwise repaints and, with notify,
    // emits frequencyChanged.
    void set_frequency(double frequency, bool notify = false);

    // "fft": the level range drawn. Repaints.
    void set_db_range(const DbRange &range);
    const DbRange &db_range() const noexcept { return _db_range; }
    // "fft": held peak levels, one per value of `freq`, drawn behind the spectrum; empty for
    // none. Repaints.
    void set_peaks(std::vector<double> levels_db);
    const std::vector<double> &peaks() const noexcept { return _peaks; }
    // "wave": seconds between two values, for the time axis (none while 0). Repaints.
    void set_time_step(double seconds);
    // Where a double click tunes to: a function of the frequency clicked.
    void set_double_click_target(FrequencyAxis::DoubleClickTarget target);
    // The units, numbers and note in the window's language. Repaints.
    void set_texts(const ViewTexts &texts);
    const ViewTexts &texts() const noexcept { return _texts; }
    // With no input the view shows its note instead of data (the owner clears the data).
    void set_no_input(bool no_input);
    bool no_input() const noexcept { return _no_input; }

    // Plain data, read by the owner. Change carrier through set_frequency and data/freq
    // through set_data; bandwidth is set directly, followed by update().
    const QString kind;
    double carrier = CARRIER; // receive frequency shown, whole hertz
    double bandwidth = 220.0; // full width of the receive band shown, hertz
    std::vector<double> data; // envelope values ("wave") or levels in dB ("fft")
    std::vector<double> freq; // "fft": frequency in hertz of each value of data

signals:
    // A user gesture changed the receive frequency (emitted only on a real change).
    void frequencyChanged(double frequency);
    // A tuning gesture ended; carries the current frequency whether or not it changed.
    void frequencyCommitted(double frequency);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What the cached layer was drawn for; any difference draws it again.
    struct LayerKey {
        QSize size;
        double carrier = 0.0;
        double bandwidth = 0.0;
        DbRange range{0.0, 0.0};
        double seconds = 0.0; // "wave": the time its data spans, in whole seconds shown
        TuningBand band = ANTENNA_BAND;
        QString texts; // the texts drawn, joined
        bool operator==(const LayerKey &) const = default;
    };
    LayerKey _layer_key() const;
    void _draw_layer(QPainter &painter, std::vector<QRect> &labels) const;
    void _draw_band(QPainter &painter) const;
    void _draw_grid(QPainter &painter) const;
    void _draw_level_axis(QPainter &painter, std::vector<QRect> &labels) const;
    void _draw_time_axis(QPainter &painter, std::vector<QRect> &labels) const;
    void _draw_curve(QPainter &painter, const std::vector<double> &levels, const QColor &colour);
    void _draw_marker(QPainter &painter);
    double _value_y(double unit_value) const;
    double _data_seconds() const;

    bool _fft;
    FrequencyAxis _axis; // tunes "fft" only
    DbRange _db_range = DEFAULT_DB_RANGE;
    std::vector<double> _peaks;
    double _time_step_s = 0.0;
    ViewTexts _texts;
    bool _no_input = false;
    QPixmap _layer;
    LayerKey _drawn_for;
    std::vector<QRect> _labels; // where the layer's axis labels are, copied again over a curve
    TextCache _marker_texts;
    // A curve's points while it is drawn, kept so that a paint allocates nothing.
    std::vector<double> _curve_values;
    std::vector<double> _curve_xs;
    std::vector<QLineF> _curve_segments;
};

} // namespace telmir
