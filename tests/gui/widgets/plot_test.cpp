// Spectrum and envelope view: what it is built as and the pixels it paints; its tuning
// gestures are tested with the waterfall's (frequency_axis_test.cpp).
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/view_style.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace telmir {
namespace {

const QRgb BACKGROUND = qRgb(0x0e, 0x1e, 0x2d);
const QRgb GRID = qRgb(0x35, 0x4a, 0x5c);
const QRgb WAVE_CURVE = qRgb(0x56, 0xc8, 0xdb);
const QRgb FFT_CURVE = qRgb(0x7a, 0xac, 0xfa);
const QRgb MARKER = qRgb(0xe7, 0xb4, 0x56);
const QRgb LABEL_BOX = qRgb(0x17, 0x2b, 0x3d);

// RGBA(86, 200, 219, 24) laid over the background.
QRgb band_over_background() {
    // Adding 127 before dividing by 255 rounds to the nearest value, which works because each
    // foreground channel here is above its background. For red, (86 - 14) * 24 = 1728, plus 127 is
    // 1855, divided by 255 is 7, so the result is 21; plain truncation would give 20.
    const auto blend = [](int fg, int bg) { return bg + ((fg - bg) * 24 + 127) / 255; };
    return qRgb(blend(86, 0x0e), blend(200, 0x1e), blend(219, 0x2d));
}

// Compares red, green and blue separately and ignores alpha. The tolerance is inclusive, and the
// default of 1 absorbs rounding differences in blending.
bool near(QRgb a, QRgb b, int tolerance = 1) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Works on a widget that was never shown. RGB32 pixels read back fully opaque, so they can be
// compared with qRgb values by plain equality.
QImage render(QWidget &widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta); // anything the widget leaves unpainted would show
    widget.render(&image);
    return image;
}

// Rows of column x whose colour is near `colour`.
std::vector<int> rows_with(const QImage &image, int x, QRgb colour, int tolerance = 1) {
    // Rows are collected from top to bottom, so front() is the highest match and back() the
    // lowest. Callers must check for an empty result before using either.
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (near(image.pixel(x, y), colour, tolerance)) {
            rows.push_back(y);
        }
    }
    return rows;
}

// The range is y0 inclusive to y1 exclusive, so 30 to 200 covers 170 rows and skips the label at
// the top of a spectrum view.
int count_in_column(const QImage &image, int x, QRgb colour, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        n += near(image.pixel(x, y), colour) ? 1 : 0;
    }
    return n;
}

// The plot has no parent and stays hidden unless a test shows it; the returned pointer is its only
// owner.
std::unique_ptr<Plot> make_plot(const char *kind, int width, int height = 200) {
    auto plot = std::make_unique<Plot>(kind);
    plot->resize(width, height);
    return plot;
}

// Sends the event straight to the plot, so x may lie outside the widget and no double click is
// synthesised from two presses. Handling is finished when this returns, so spies can be read at
// once.
void send_mouse(Plot &plot, QEvent::Type type, double x, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF pos(x, 50.0);
    // Qt reports the buttons still down after the event, so a release has none. A move has no
    // button that changed, but keeps the held one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, pos, plot.mapToGlobal(pos), changed, held, Qt::NoModifier);
    QApplication::sendEvent(&plot, &event);
}

// --- construction and frequency mapping -------------------------------------------------

TEST(PlotSetup, KindsDifferInCursorAndFocus) {
    const Plot fft("fft");
    EXPECT_EQ(fft.kind, "fft");
    EXPECT_EQ(fft.minimumHeight(), 140);
    EXPECT_EQ(fft.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(fft.focusPolicy(), Qt::StrongFocus);
    // Without tracking, Qt delivers moves only while a button is held, which is all a drag needs.
    EXPECT_FALSE(fft.hasMouseTracking());
    EXPECT_EQ(fft.carrier, 17200.0);
    EXPECT_EQ(fft.bandwidth, 220.0);

    const Plot wave("wave");
    EXPECT_EQ(wave.minimumHeight(), 140);
    // The attribute tells whether a cursor was set at all; the shape alone could not tell an unset
    // cursor from an explicit arrow.
    EXPECT_FALSE(wave.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(wave.focusPolicy(), Qt::NoFocus);

    EXPECT_THROW(Plot("waterfall"), std::invalid_argument);
}

TEST(PlotMouse, TheEnvelopeViewIgnoresGestures) {
    auto wave = make_plot("wave", 1401);
    QSignalSpy changed(wave.get(), &Plot::frequencyChanged);
    QSignalSpy committed(wave.get(), &Plot::frequencyCommitted);
    send_mouse(*wave, QEvent::MouseButtonPress, 100);
    send_mouse(*wave, QEvent::MouseMove, 200);
    send_mouse(*wave, QEvent::MouseButtonRelease, 200);
    send_mouse(*wave, QEvent::MouseButtonDblClick, 200);
    QTest::keyClick(wave.get(), Qt::Key_Left);
    QTest::keyClick(wave.get(), Qt::Key_Home);
    EXPECT_EQ(wave->carrier, 17200.0);
    EXPECT_EQ(changed.count() + committed.count(), 0);
}

// --- painting ------------------------------------------------------------------------------

TEST(PlotPaint, EmptyViewShowsBackgroundAndTruncatedGrid) {
    // 455 x 203 makes truncation and rounding disagree: 455 * 4 / 9 = 202.2 and
    // 203 * 3 / 5 = 121.8 put lines at x = 202 and y = 121, not 203 and 122.
    auto plot = make_plot("wave", 455, 203);
    const QImage image = render(*plot);

    EXPECT_EQ(image.pixel(5, 5), BACKGROUND);
    // Eight lines divide the width into nine parts at 455 * i / 9, truncated: 50.6 gives 50 and
    // 353.9 gives 353. Row 10 is used because it is clear of the horizontal lines.
    for (const int x : {50, 101, 151, 202, 252, 303, 353, 404}) {
        EXPECT_EQ(image.pixel(x, 10), GRID) << x;
        // The next pixel is pure background, so lines are one pixel wide and not smoothed to the
        // right.
        EXPECT_EQ(image.pixel(x + 1, 10), BACKGROUND) << x;
    }
    for (const int y : {40, 81, 121, 162}) {
        EXPECT_EQ(image.pixel(10, y), GRID) << y;
        EXPECT_EQ(image.pixel(10, y + 1), BACKGROUND) << y;
    }
    // Nothing else drawn: one value is no curve either.
    plot->set_data({0.5});
    EXPECT_EQ(render(*plot), image);
}

TEST(PlotPaint, SpectrumShowsBandMarkerAndLabel) {
    auto plot = make_plot("fft", 1401); // one pixel per hertz
    plot->set_frequency(17000);
    plot->bandwidth = 100;
    const QImage image = render(*plot);

    // Band from 16950 to 17050 Hz: x = 450 .. 549, full height, under the grid.
    const int y = 110; // between two level lines
    EXPECT_EQ(image.pixel(449, y), BACKGROUND);
    EXPECT_TRUE(near(image.pixel(450, y), band_over_background()));
    EXPECT_TRUE(near(image.pixel(549, y), band_over_background()));
    EXPECT_EQ(image.pixel(551, y), BACKGROUND);
    EXPECT_TRUE(near(image.pixel(460, 199), band_over_background()));
    // The grid: a line at every labelled frequency (16.6 kHz at x = 100) and at every
    // labelled level (-60 dB at y = 100 of -120..0 dB), over the band.
    EXPECT_EQ(image.pixel(100, y), GRID);
    EXPECT_EQ(image.pixel(470, 100), GRID);

    // Dashed marker at x = 500 below the label: both dashes and gaps.
    const int dashes = count_in_column(image, 500, MARKER, 30, 200);
    EXPECT_GT(dashes, 60);
    EXPECT_LT(dashes, 160);

    // Label box 7 pixels right of the marker, from y = 3 to 21, with text in it.
    EXPECT_EQ(image.pixel(507, 3), LABEL_BOX);
    EXPECT_EQ(image.pixel(507, 21), LABEL_BOX);
    EXPECT_NE(image.pixel(507, 22), LABEL_BOX);
    EXPECT_NE(image.pixel(506, 10), LABEL_BOX);
    int text_pixels = 0;
    for (int x = 512; x < 560; ++x) {
        for (int yy = 5; yy < 18; ++yy) {
            const QRgb p = image.pixel(x, yy);
            text_pixels += (qRed(p) > 150 && qGreen(p) > 110 && qBlue(p) < 140) ? 1 : 0;
        }
    }
    EXPECT_GT(text_pixels, 20);
}

TEST(PlotPaint, LabelSlidesLeftAtTheRightEdgeAndStopsAtTheLeft) {
    auto plot = make_plot("fft", 1401);
    plot->set_frequency(17900);
    // The box is as wide as its text plus 10 pixels. Measuring with the plot's own font keeps the
    // expected edges right for whatever font the system supplies.
    const int box_w = plot->fontMetrics().horizontalAdvance("17.900 kHz") + 10;
    QImage image = render(*plot);
    EXPECT_EQ(image.pixel(1400, 4), LABEL_BOX); // ends exactly at the right edge
    // Placed 7 pixels right of the marker, the box would begin at 1407, off the view. It is moved
    // left until its last pixel is 1400.
    EXPECT_EQ(image.pixel(1401 - box_w, 4), LABEL_BOX);
    EXPECT_NE(image.pixel(1400 - box_w, 4), LABEL_BOX);

    // Narrower than the label: the box starts at the left edge.
    plot->resize(box_w - 20, 200);
    // The marker is now at x = 0. Aligning the box to the right edge would start it at -20, so its
    // start is held at 0 and its right end is cut off.
    plot->set_frequency(16500);
    image = render(*plot);
    EXPECT_EQ(image.pixel(0, 4), LABEL_BOX);
    EXPECT_EQ(image.pixel(box_w - 21, 4), LABEL_BOX);
}

// A spectrum from 16000 to 18000 Hz in 100 Hz steps at one level inside the tuning range,
// and a loud level outside it that must not be drawn.
void set_flat_spectrum(Plot &plot, double level_db) {
    std::vector<double> levels;
    std::vector<double> freqs;
    for (int f = 16000; f <= 18000; f += 100) {
        freqs.push_back(f);
        // The points from 16000 to 16400 and at 18000 get 0 dB, which would be drawn at the very
        // top.
        levels.push_back(f < TUNE_MIN || f > TUNE_MAX ? 0.0 : level_db);
    }
    plot.set_data(levels, freqs);
}

TEST(PlotPaint, SpectrumLevelsClampToBottomAndTopLines) {
    struct Case {
        double level_db;
        int row; // y of the line on a 200-pixel view
    };
    // The scale runs from -120 dB at row 194 to 0 dB at row 6, and levels beyond either end stay
    // on that line. Half way, -60 dB lies at 194 - 94 = 100.
    const Case cases[] = {{-130, 194}, {-120, 194}, {5, 6}, {0, 6}, {-60, 100}};
    for (const Case &c : cases) {
        auto plot = make_plot("fft", 1401);
        set_flat_spectrum(*plot, c.level_db);
        const QImage image = render(*plot);
        for (const int x : {30, 300, 1000, 1380}) {
            const std::vector<int> rows = rows_with(image, x, FFT_CURVE);
            ASSERT_FALSE(rows.empty()) << c.level_db << " at x " << x;
            // The highest and the lowest match must both be close to the expected row, so a second
            // line elsewhere in the column fails too.
            EXPECT_LE(std::abs(rows.front() - c.row), 1) << c.level_db << " at x " << x;
            EXPECT_LE(std::abs(rows.back() - c.row), 1) << c.level_db << " at x " << x;
        }
    }
}

TEST(PlotPaint, SpectrumWithMismatchedFrequenciesDrawsNoCurve) {
    auto plot = make_plot("fft", 1401);
    set_flat_spectrum(*plot, -60);
    plot->set_data({-60, -60, -60}); // the frequencies of before no longer fit
    const QImage image = render(*plot);
    for (int x = 0; x < 1401; x += 7) {
        EXPECT_TRUE(rows_with(image, x, FFT_CURVE).empty()) << x;
    }
    EXPECT_FALSE(rows_with(image, 700, MARKER).empty()); // marker still drawn
}

TEST(PlotPaint, EnvelopeScalesToItsMaximumAndDrawsZerosOnTheBottomLine) {
    struct Case {
        std::vector<double> values;
        int row_first; // y of the first and of the last point on a 200-pixel view
        int row_last;
    };
    // Values are divided by the largest one, so 2.0 reaches row 6 while 0 stays at row 194.
    // Negative values and NaN are drawn as zero, and NaN does not spoil the maximum: 1.0 beside it
    // still reaches the top.
    const Case cases[] = {
        {{0.0, 0.0, 0.0}, 194, 194},   {{-1.0, -3.0}, 194, 194}, {{0.0, 0.25, 2.0}, 194, 6},
        {{1e-9, 1e-9}, 194, 194}, // below the floor of the scale: stays near the bottom
        {{std::nan(""), 1.0}, 194, 6},
    };
    for (const Case &c : cases) {
        auto plot = make_plot("wave", 400);
        plot->set_data(c.values);
        const QImage image = render(*plot);
        const std::vector<int> first = rows_with(image, 0, WAVE_CURVE);
        // Column 398 is one before the last point. The steepest line ending there rises from row
        // 170.5 to row 6 over 199.5 pixels, about 0.8 of a row per pixel, so the tolerance of one
        // row holds.
        const std::vector<int> last = rows_with(image, 398, WAVE_CURVE);
        ASSERT_FALSE(first.empty()) << c.values.size();
        ASSERT_FALSE(last.empty()) << c.values.size();
        EXPECT_LE(std::abs(first.front() - c.row_first), 1) << c.values.size();
        EXPECT_LE(std::abs(last.back() - c.row_last), 1) << c.values.size();
    }
}

TEST(PlotPaint, EnvelopeDecimatesToOnePointPerPixel) {
    // 8000 values on 800 pixels: only the values at floor(j * 7999 / 799) are drawn. They are
    // set to 1 and all others to 0, so a correct view is one flat line at the top.
    const int width = 800;
    const std::size_t n = 8000;
    std::vector<double> values(n, 0.0);
    // The step is about 10.011, not 10, so j = 100 picks index 1001. A view using a fixed stride
    // of 10 would pick index 1000, a zero, and dip from the top.
    const double s = static_cast<double>(n - 1) / (width - 1);
    for (int j = 0; j + 1 < width; ++j) {
        values[static_cast<std::size_t>(j * s)] = 1.0;
    }
    // The last index is set directly, because the product for the last j could round to just under
    // 7999 and truncate to 7998.
    values[n - 1] = 1.0;

    auto plot = make_plot("wave", width);
    plot->set_data(values);
    const QImage image = render(*plot);
    for (int x = 0; x < width; ++x) {
        const std::vector<int> rows = rows_with(image, x, WAVE_CURVE);
        ASSERT_FALSE(rows.empty()) << x;
        // The top line is row 6, so a lowest match at 7 or above means that no segment dips
        // towards a zero.
        EXPECT_LE(rows.back(), 7) << x;
    }
}

TEST(PlotPaint, EnvelopeShorterThanTheWidthDrawsEveryValue) {
    // 500 alternating values on 800 pixels: every peak reaches the top line.
    std::vector<double> values(500);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Odd indices hold 1, which makes 250 peaks. Points lie about 1.6 pixels apart and peaks
        // about 3.2, so the curve can leave the top rows between two peaks.
        values[i] = static_cast<double>(i % 2);
    }
    auto plot = make_plot("wave", 800);
    plot->set_data(values);
    const QImage image = render(*plot);
    int peaks = 0;
    bool in_peak = false;
    for (int x = 0; x < 800; ++x) {
        bool top = false;
        for (int y = 4; y <= 7; ++y) {
            top = top || near(image.pixel(x, y), WAVE_CURVE);
        }
        // Only the step from a column without a peak to one with it is counted, so a peak several
        // columns wide counts once.
        peaks += (top && !in_peak) ? 1 : 0;
        in_peak = top;
    }
    EXPECT_EQ(peaks, 250);
}

// The spectrum's level axis: a grid line and a label at whole steps of dB over the range shown
// (here every 20 dB of -120..0 at 200 pixels), the topmost with its unit; a chosen range moves
// the curve with it.
TEST(PlotAxes, SpectrumLevelsAreLabelledOnWholeSteps) {
    auto plot = make_plot("fft", 1401);
    std::vector<double> freqs;
    std::vector<double> levels;
    for (int f = 16500; f <= 17900; f += 5) {
        freqs.push_back(f);
        levels.push_back(-100.0);
    }
    plot->set_data(levels, freqs);
    QImage image = render(*plot);
    // -100 dB of -120..0: y = (1 - 20/120) * 188 + 6 = 162.7, the -20 dB grid line at 37.
    EXPECT_EQ(count_in_column(image, 300, FFT_CURVE, 150, 175), 1);
    EXPECT_EQ(image.pixel(300, 37), GRID);
    int labels = 0;
    for (int y = 20; y < 37; ++y) {
        for (int x = 0; x < 60; ++x) {
            const QColor c(image.pixel(x, y));
            labels += c.red() > 110 && c.blue() > 130 ? 1 : 0;
        }
    }
    EXPECT_GT(labels, 10) << "the -20 dB label";
    plot->set_db_range({-140.0, -60.0}); // -100 dB now half way
    image = render(*plot);
    EXPECT_EQ(count_in_column(image, 300, FFT_CURVE, 95, 105), 1);
}

// More bins than pixels (a fine resolution): every column draws its strongest bin, so a line one
// bin wide is not lost between the columns drawn.
TEST(PlotAxes, AFineSpectrumKeepsANarrowLine) {
    auto plot = make_plot("fft", 500);
    std::vector<double> freqs;
    std::vector<double> levels;
    const double bin_hz = 48000.0 / 65536.0;
    for (double f = 16500.0; f <= 17900.0; f += bin_hz) {
        freqs.push_back(f);
        levels.push_back(-110.0);
    }
    levels[levels.size() / 2 + 1] = -10.0; // one bin
    plot->set_data(levels, freqs);
    const QImage image = render(*plot);
    bool reaches_top = false;
    for (int x = 0; x < 500; ++x)
        reaches_top = reaches_top || image.pixel(x, 25) == FFT_CURVE;
    EXPECT_TRUE(reaches_top);
}

// The envelope's time axis: a line at every whole second before the newest value, which stands
// at the right edge, labelled with the texts' unit.
TEST(PlotAxes, EnvelopeHasATimeAxis) {
    auto plot = make_plot("wave", 800, 150);
    plot->set_time_step(24.0 / 48000.0);
    plot->set_data(std::vector<double>(8000, 0.5)); // 4 s
    const QImage image = render(*plot);
    // -1 s of the 3.9995 s the 8000 values span: x = 799 * (1 - 1 / 3.9995), 599.
    EXPECT_EQ(image.pixel(599, 50), GRID);
    EXPECT_EQ(image.pixel(399, 10), GRID); // -2 s of 3.9995 s
    EXPECT_NE(image.pixel(500, 10), GRID); // no second there
    ViewTexts ru;
    ru.seconds = QStringLiteral("с");
    plot->set_texts(ru);
    EXPECT_EQ(plot->texts().seconds, QStringLiteral("с"));
}

// A curve that runs through an axis label leaves the label's text as it was: the pixels of the
// label where the curve passes far from it are the same where the curve crosses it.
TEST(PlotAxes, LabelsStayReadableWhereACurveCrossesThem) {
    struct Case {
        const char *kind;
        int height;
        std::vector<double> clear; // the curve away from the labels
        std::vector<double> crossing;
        QRgb curve;
    };
    std::vector<double> envelope_low(8000, 0.0); // drawn on the bottom line, through "-1 s"
    envelope_low.front() = 1.0;
    const std::vector<Case> cases{
        // -20 dB's label sits just over its grid line at y 37; -17 dB is drawn at y 32.
        {"fft", 200, std::vector<double>(281, -100.0), std::vector<double>(281, -17.0), FFT_CURVE},
        {"wave", 150, std::vector<double>(8000, 0.5), envelope_low, WAVE_CURVE},
    };
    std::vector<double> freqs;
    for (int f = 16500; f <= 17900; f += 5)
        freqs.push_back(f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        auto plot = make_plot(c.kind, 800, c.height);
        plot->set_time_step(24.0 / 48000.0);
        const auto show = [&](const std::vector<double> &values) {
            if (std::string_view(c.kind) == "fft")
                plot->set_data(values, freqs);
            else
                plot->set_data(values);
            return render(*plot);
        };
        const QImage clear = show(c.clear);
        const QImage crossing = show(c.crossing);
        int label_pixels = 0;
        int changed = 0;
        for (int y = 0; y < clear.height(); ++y) {
            for (int x = 0; x < clear.width(); ++x) {
                const QColor colour(clear.pixel(x, y));
                if (colour.red() > 110 && colour.blue() > 130 && clear.pixel(x, y) != c.curve) {
                    ++label_pixels;
                    changed += crossing.pixel(x, y) == clear.pixel(x, y) ? 0 : 1;
                }
            }
        }
        EXPECT_GT(label_pixels, 20);
        EXPECT_EQ(changed, 0);
        // The curve does run through the labels' rows.
        EXPECT_EQ(count_in_column(crossing, 300, c.curve, 0, c.height), 1);
        EXPECT_EQ(count_in_column(clear, 300, c.curve, 0, c.height), 1);
    }
}

// Without input the view shows its note and no curve, whatever data it still holds.
TEST(PlotAxes, NoInputShowsTheNoteAlone) {
    auto plot = make_plot("wave", 400, 150);
    plot->set_data(std::vector<double>(400, 1.0));
    plot->set_no_input(true);
    const QImage image = render(*plot);
    EXPECT_EQ(count_in_column(image, 20, WAVE_CURVE, 0, 150), 0);
}

} // namespace
} // namespace telmir
