// Spectrum and envelope view; the spectrum view is also the user's tuning control.
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "telmir/core/dsp/processor.hpp"
#include "telmir/gui/widgets/frequency_axis.hpp"

class QPainter;

namespace telmir {

// One widget for both data views of the main window:
//  - kind "wave": the carrier envelope over time, scaled to its own maximum;
//  - kind "fft":  the input spectrum across the tuning band (TUNE_MIN..TUNE_MAX on the
//    antenna) in dB, with the receive frequency marked and the receive band shaded. It is tuned
//    by the gestures of its FrequencyAxis (click, drag, the Left/Right/Home keys); a double
//    click goes back to the band's default (CARRIER on the antenna).
// The widget paints itself completely and opaquely and refuses no data.
class Plot : public QWidget {
    Q_OBJECT

public:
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
    void _draw_band(QPainter &painter) const;
    void _draw_grid(QPainter &painter) const;
    void _draw_curve(QPainter &painter) const;
    void _draw_marker(QPainter &painter) const;

    bool _fft;
    FrequencyAxis _axis; // tunes "fft" only
};

} // namespace telmir
