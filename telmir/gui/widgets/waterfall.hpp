// Scrolling spectrogram of the tuning band, drawn under the spectrum on the same frequency
// axis and tuned by the same gestures.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "telmir/core/dsp/processor.hpp"
#include "telmir/core/dsp/waterfall_scale.hpp"
#include "telmir/gui/widgets/frequency_axis.hpp"
#include "telmir/gui/widgets/text_cache.hpp"

namespace telmir {

// The newest spectrum is the top line; older ones scroll down. Each line keeps the strongest
// level of every column over the ticks it covers, so the whole height shows about HISTORY_S
// whatever the widget's height, and short keying marks are not lost between lines. Colours
// come from a perceptual map at an automatic level (WaterfallScale).
//
// Tuned by the same gestures as the spectrum (its FrequencyAxis); a double click tunes where the
// owner's target says, onto the strongest line within SNAP_HZ of the click in the newest
// spectrum until set. Spectra given with their UTC time get time marks at the left edge every
// TIME_MARK_S ("12:34:50"). The labelled frequency axis along the top is drawn once into a
// cached layer.
class Waterfall : public QWidget {
    Q_OBJECT

public:
    static constexpr double HISTORY_S = 30.0;
    static constexpr double TICK_S = 0.05; // one spectrum arrives per receive-loop tick
    static constexpr double SNAP_HZ = 25.0;
    static constexpr int TIME_MARK_S = 10;

    explicit Waterfall(QWidget *parent = nullptr);

    // Adds one tick's spectrum (levels in dB and the frequency of each). Lists of different
    // lengths are ignored. Schedules a repaint.
    void add_spectrum(std::span<const double> levels_db, std::span<const double> freqs);
    // The same for a spectrum measured at `utc_s` (seconds since 1970, UTC), which gets the
    // line's time mark.
    void add_spectrum(std::span<const double> levels_db, std::span<const double> freqs,
                      double utc_s);
    // Forgets every line.
    void clear();
    // Hidden, the history gives way and only the labelled frequency axis stays, a ruler under
    // the spectrum; it is forgotten, and spectra added meanwhile are not drawn.
    void set_history_shown(bool shown);
    bool history_shown() const noexcept { return _history_shown; }

    // The tuning band shown, the antenna's until set; a new band forgets every line, since
    // its columns stand for other frequencies. The owner tunes into it afterwards.
    void set_band(const TuningBand &band);
    const TuningBand &band() const noexcept;

    // Same rounding, clamping and signalling as the spectrum's set_frequency.
    void set_frequency(double frequency, bool notify = false);
    double frequency_x(double frequency) const;
    // The strongest line within SNAP_HZ of `frequency` in the newest spectrum, interpolated.
    std::optional<double> line_near(double frequency) const;

    // Where a double click tunes to: a function of the frequency clicked.
    void set_double_click_target(FrequencyAxis::DoubleClickTarget target);
    // The units, numbers and note in the window's language. Repaints.
    void set_texts(const ViewTexts &texts);
    // With no input the history stands still and the view shows its note over it.
    void set_no_input(bool no_input);
    bool no_input() const noexcept { return _no_input; }

    const WaterfallScale &scale() const noexcept { return _scale; }
    // Spectrum lines drawn per image line, from the height.
    int ticks_per_line() const noexcept { return _ticks_per_line; }

    double carrier = CARRIER; // receive frequency marked, whole hertz
    double bandwidth = 220.0; // full width of the receive band marked, hertz

signals:
    void frequencyChanged(double frequency);
    void frequencyCommitted(double frequency);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _fit_image();
    void _map_columns();
    void _draw_line();

    int _axis_height() const;
    QSize _history_size() const;
    void _draw_history(QPainter &painter, int top_y) const;
    void _draw_band(QPainter &painter) const;
    void _draw_marker(QPainter &painter) const;
    void _draw_time_marks(QPainter &painter, int top_y);
    const QPixmap &_axis_layer();

    QImage _image; // one line per row, a ring: _top is the newest line's row
    int _top = 0;
    int _ticks_per_line = 1;
    int _ticks_in_line = 0;
    WaterfallScale _scale;
    std::vector<double> _levels; // newest spectrum, for snapping
    std::vector<double> _freqs;
    std::vector<double> _line_db;  // strongest level of each column in the current line
    std::vector<std::size_t> _bin; // per column: lower bin of the interpolation
    std::vector<double> _weight;   // per column: weight of the upper bin
    std::size_t _mapped_bins = 0;  // spectrum length _bin and _weight were made for
    bool _history_shown = true;
    bool _no_input = false;
    std::vector<double> _row_utc; // per image row: the UTC time its line began, or NaN
    ViewTexts _texts;
    QPixmap _axis_pixmap;
    QString _axis_drawn_for;
    TextCache _mark_texts;
    FrequencyAxis _axis;
};

} // namespace telmir
