// The colours and the shared marks of the data views (the spectrum and envelope views, the
// waterfall), kept in one table so that the views read as one instrument.
#pragma once

#include <QChar>
#include <QColor>
#include <QString>

class QPainter;
class QWidget;

namespace telmir {

namespace view_colour {

inline const QColor BACKGROUND{0x0e, 0x1e, 0x2d};
inline const QColor GRID{0x35, 0x4a, 0x5c};
inline const QColor BAND{86, 200, 219, 24};        // the receive band on the spectrum
inline const QColor BAND_EDGE{255, 255, 255, 110}; // its edges on the waterfall
inline const QColor WAVE_CURVE{0x56, 0xc8, 0xdb};
inline const QColor FFT_CURVE{0x7a, 0xac, 0xfa};
inline const QColor MARKER{0xe7, 0xb4, 0x56};    // the receive frequency
inline const QColor LABEL_BOX{0x17, 0x2b, 0x3d}; // behind the receive frequency's text
inline const QColor LABEL_TEXT{0xf4, 0xc6, 0x6c};
inline const QColor TICK_TEXT{0xdc, 0xe8, 0xf0}; // the waterfall's frequency labels
inline const QColor FOCUS_FRAME{0x65, 0xcf, 0xe3};
inline const QColor PEAK_CURVE{0x7a, 0xac, 0xfa, 110}; // the spectrum's held peaks
inline const QColor AXIS_TEXT{0x9f, 0xb4, 0xc4};       // level and time labels
inline const QColor NOTE_BOX{8, 22, 41, 200};          // behind "no input"
inline const QColor NOTE_TEXT{0xdc, 0xe8, 0xf0};

} // namespace view_colour

// What the views write, in the window's language: the units of their axes and labels, the
// decimal separator, and the note over a view whose input has stopped.
struct ViewTexts {
    QString hertz = QStringLiteral("Hz");
    QString kilohertz = QStringLiteral("kHz");
    QString decibels = QStringLiteral("dB");
    QString seconds = QStringLiteral("s");
    QChar decimal = QLatin1Char('.');
    QString no_input = QStringLiteral("no input");
};

// `value` with `decimals` decimals and the texts' decimal separator.
QString view_number(double value, int decimals, const ViewTexts &texts);

// The note over a view whose input has stopped, in a box at its centre.
void draw_note(QPainter &painter, const QWidget &view, const QString &note);

// The receive frequency's dashed line at column x, from the top to height_px.
void draw_marker_line(QPainter &painter, double x, int height_px);

// The dotted frame of a view that holds the keyboard focus, inset by a pixel at the left and
// top and two at the right and bottom; nothing when it does not hold the focus.
void draw_focus_frame(QPainter &painter, const QWidget &view);

} // namespace telmir
