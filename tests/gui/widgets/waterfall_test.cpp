// Waterfall: what a keyed carrier looks like in it, its tuning gestures and the snap.
#include "telmir/gui/widgets/waterfall.hpp"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "telmir/core/dsp/processor.hpp"
#include "telmir/gui/widgets/plot.hpp"

namespace telmir {
namespace {

constexpr std::size_t FRAME = 8192;
constexpr std::size_t TICK = 2400;

// Noise with a carrier at `hz` keyed by `key` (seconds -> on), 20 dB over the noise in 220 Hz.
std::vector<float> keyed_band(double hz, double seconds, bool (*key)(double), unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.05);
    const double amplitude = std::sqrt(2.0 * 100.0 * 0.05 * 0.05 * 220.0 / 24000.0);
    std::vector<float> x(static_cast<std::size_t>(seconds * RATE));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double carrier = key(t) ? amplitude * std::sin(2.0 * std::numbers::pi * hz * t) : 0.0;
        x[i] = static_cast<float>(carrier + noise(rng));
    }
    return x;
}

// Feeds the waterfall as the receive loop does: one spectrum of the last 8192 samples a tick.
void feed(Waterfall &view, const std::vector<float> &x) {
    for (std::size_t end = FRAME; end <= x.size(); end += TICK) {
        const Spectrum s = spectrum(std::span<const float>(x).subspan(end - FRAME, FRAME));
        view.add_spectrum(s.levels, s.frequencies);
    }
}

int lightness(QRgb c) {
    return qGray(c);
}

// Dashes of 0.6 s with gaps of 0.6 s.
bool dashes(double t) {
    return std::fmod(t, 1.2) < 0.6;
}

TEST(Waterfall, KeyedCarrierShowsInItsColumnOnly) {
    Waterfall view;
    view.resize(1120, 300);
    view.carrier = 17600.0; // marker and band away from the line
    QTest::qWait(0);
    const double line_hz = 16900.0;
    feed(view, keyed_band(line_hz, 12.0, dashes, 1));
    const QImage image = view.grab().toImage();
    const int line_x = static_cast<int>(std::lround(view.frequency_x(line_hz)));
    const int below_labels = 30;
    // Rows the line lights up in its column, and pixels lit anywhere away from it.
    int lit_rows = 0;
    int dark_rows = 0;
    int lit_elsewhere = 0;
    for (int y = below_labels; y < image.height(); ++y) {
        (lightness(image.pixel(line_x, y)) > 170 ? lit_rows : dark_rows) += 1;
        for (int x = 2; x < image.width() - 2; ++x) {
            const bool near_line = std::abs(x - line_x) <= 8;
            const bool near_marks = std::abs(view.frequency_x(view.carrier) - x) <= 2 ||
                                    std::abs(view.frequency_x(view.carrier - 110.0) - x) <= 2 ||
                                    std::abs(view.frequency_x(view.carrier + 110.0) - x) <= 2;
            if (!near_line && !near_marks && lightness(image.pixel(x, y)) > 170) {
                ++lit_elsewhere;
            }
        }
    }
    const int history_rows = static_cast<int>(12.0 / (Waterfall::TICK_S * view.ticks_per_line()));
    // The dashes show as bright stretches with dark gaps between them, about half each.
    EXPECT_GT(lit_rows, history_rows / 3) << "lit " << lit_rows;
    EXPECT_GT(dark_rows, history_rows / 3) << "dark " << dark_rows;
    EXPECT_LT(lit_elsewhere, 20);
}

// Spectrum and waterfall on the same width draw a frequency on the same column, and a click
// there tunes both to the same frequency.
TEST(Waterfall, SharesTheSpectrumsAxisAndGestures) {
    Waterfall view;
    Plot plot(QStringLiteral("fft"));
    view.resize(1401, 120);
    plot.resize(1401, 140);
    for (const double hz : {16500.0, 17123.0, 17900.0}) {
        EXPECT_DOUBLE_EQ(view.frequency_x(hz), plot.frequency_x(hz));
    }
    QSignalSpy changed(&view, &Waterfall::frequencyChanged);
    QSignalSpy committed(&view, &Waterfall::frequencyCommitted);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(623, 60));
    QTest::mouseClick(&plot, Qt::LeftButton, {}, QPoint(623, 60));
    EXPECT_EQ(view.carrier, plot.carrier);
    EXPECT_EQ(view.carrier, 17123.0);
    ASSERT_EQ(changed.count(), 1);
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed[0][0].toDouble(), 17123.0);

    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.carrier, 17133.0);
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.carrier, CARRIER);
    EXPECT_EQ(committed.count(), 3);
}

bool always(double) {
    return true;
}

// A line placed between bins: a double click near it tunes onto it, not onto the click.
TEST(Waterfall, DoubleClickSnapsOntoTheNearestLine) {
    Waterfall view;
    view.resize(1120, 200);
    QTest::qWait(0);
    const double line_hz = 17123.4; // bins are 5.86 Hz apart: 17121.1 and 17127.0
    feed(view, keyed_band(line_hz, 1.0, always, 2));
    QSignalSpy committed(&view, &Waterfall::frequencyCommitted);
    const int x = static_cast<int>(std::lround(view.frequency_x(line_hz + 15.0)));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(x, 100));
    EXPECT_NEAR(view.carrier, line_hz, 0.5);
    ASSERT_GE(committed.count(), 1);
    EXPECT_EQ(committed.last()[0].toDouble(), view.carrier);

    // Far from any line, the double click tunes where it is.
    const int empty_x = static_cast<int>(std::lround(view.frequency_x(17700.0)));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(empty_x, 100));
    EXPECT_NEAR(view.carrier, 17700.0, Waterfall::SNAP_HZ);
}

// Spectra given with their UTC time get a mark at the left edge where each 10 s begins, labelled
// with the time of day; without times there are none.
TEST(Waterfall, UtcTimeMarksEveryTenSeconds) {
    Waterfall view;
    view.resize(600, 300);
    QTest::qWait(0);
    const std::vector<float> x = keyed_band(17300.0, 1.0, dashes, 3);
    const Spectrum s = spectrum(std::span<const float>(x).subspan(0, FRAME));
    const auto marks = [&view] {
        const QImage image = view.grab().toImage();
        int light = 0;
        for (int y = 30; y < image.height(); ++y) {
            for (int xx = 7; xx < 60; ++xx)
                light += lightness(image.pixel(xx, y)) > 200 ? 1 : 0;
        }
        return light;
    };
    for (int tick = 0; tick < 400; ++tick)
        view.add_spectrum(s.levels, s.frequencies);
    const int without = marks();
    const double start = 1767225600.0 + 3 * 3600 + 25 * 60 + 41.0; // 03:25:41 UTC
    for (int tick = 0; tick < 400; ++tick)
        view.add_spectrum(s.levels, s.frequencies, start + tick * Waterfall::TICK_S);
    // 20 s: 03:25:50 and 03:26:00 lie in the history.
    EXPECT_GT(marks(), without + 40);
}

// Records the region of every paint event the widget gets.
class PaintRegions : public QObject {
public:
    std::vector<QRect> rects;
    bool eventFilter(QObject * /*watched*/, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent *>(event)->region().boundingRect());
        return false;
    }
};

TEST(Waterfall, LineStillFillingRepaintsOnlyItsRow) {
    Waterfall view;
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const std::vector<float> x = keyed_band(17300.0, 1.0, dashes, 4);
    const Spectrum s = spectrum(std::span<const float>(x).subspan(0, FRAME));
    PaintRegions regions;
    view.installEventFilter(&regions);
    const auto add = [&] {
        const std::size_t before = regions.rects.size();
        view.add_spectrum(s.levels, s.frequencies);
        return QTest::qWaitFor([&] { return regions.rects.size() > before; });
    };
    ASSERT_TRUE(add()); // the first line, and the picture fitted to the widget
    regions.rects.clear();
    for (int tick = 0; tick < 12; ++tick)
        ASSERT_TRUE(add());
    int rows = 0;
    int whole = 0;
    for (const QRect &rect : regions.rects) {
        if (rect == view.rect()) {
            ++whole;
            continue;
        }
        // The newest row, just under the frequency labels, across the whole width.
        EXPECT_EQ(rect.height(), 1);
        EXPECT_EQ(rect.width(), view.width());
        EXPECT_GT(rect.top(), 0);
        EXPECT_LT(rect.top(), 40);
        ++rows;
    }
    // 300 px show 30 s in rows of about 0.1 s: each line takes a few ticks.
    EXPECT_GE(whole, 2);
    EXPECT_GE(rows, 2 * whole);
}

} // namespace
} // namespace telmir
