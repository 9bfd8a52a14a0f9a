// The spectrum and the waterfall on receiver audio's tone band, 200..3000 Hz: the axis, the
// gestures and their limits, the curve drawn from the band alone, the marker's label in hertz
// and the labelled ticks.
#include "telmir/gui/widgets/frequency_axis.hpp"
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/view_style.hpp"
#include "telmir/gui/widgets/waterfall.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace telmir {
namespace {

QImage render(QWidget &widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

bool near(QRgb a, const QColor &b, int tolerance = 1) {
    return std::abs(qRed(a) - b.red()) <= tolerance &&
           std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

template <class View> std::unique_ptr<View> tone_band_view(int width) {
    std::unique_ptr<View> view;
    if constexpr (std::is_same_v<View, Plot>) {
        view = std::make_unique<Plot>(QStringLiteral("fft"));
    } else {
        view = std::make_unique<Waterfall>();
    }
    view->resize(width, 200);
    view->set_band(AUDIO_BAND);
    view->set_frequency(AUDIO_CARRIER);
    return view;
}

void press_key(QWidget &view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&view, &event);
}

template <class View> class ToneBandView : public testing::Test {};
using Views = testing::Types<Plot, Waterfall>;
TYPED_TEST_SUITE(ToneBandView, Views);

TYPED_TEST(ToneBandView, TheAxisSpansTheToneBand) {
    auto view = tone_band_view<TypeParam>(1401);
    EXPECT_DOUBLE_EQ(view->frequency_x(200), 0.0);
    EXPECT_DOUBLE_EQ(view->frequency_x(1600), 700.0);
    EXPECT_DOUBLE_EQ(view->frequency_x(3000), 1400.0);
    EXPECT_EQ(view->carrier, AUDIO_CARRIER);
    const struct {
        double in;
        double shown;
    } cases[] = {{600.5, 600}, {601.5, 602}, {150, 200}, {17200, 3000}, {2999.6, 3000}};
    for (const auto &c : cases) {
        view->set_frequency(c.in);
        EXPECT_EQ(view->carrier, c.shown) << c.in;
    }
}

// A click tunes to the tone under it; the keys step within the band and Home goes back to the
// band's default; a drag past the edges stops at them.
TYPED_TEST(ToneBandView, GesturesTuneWithinTheToneBand) {
    auto view = tone_band_view<TypeParam>(1401);
    QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(350, 50));
    EXPECT_EQ(view->carrier, 900.0);
    view->set_frequency(2995.0);
    press_key(*view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view->carrier, 3000.0);
    press_key(*view, Qt::Key_Home);
    EXPECT_EQ(view->carrier, AUDIO_CARRIER);
    press_key(*view, Qt::Key_Left);
    EXPECT_EQ(view->carrier, AUDIO_CARRIER - 1.0);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(700, 50));
    QTest::mouseMove(view.get(), QPoint(-300, 50));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(-300, 50));
    EXPECT_EQ(view->carrier, 200.0);
    EXPECT_EQ(committed.size(), 5);
}

TEST(ToneBandSpectrum, ADoubleClickGoesBackToTheBandsDefault) {
    auto view = tone_band_view<Plot>(1401);
    view->set_frequency(1234.0);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(view->carrier, AUDIO_CARRIER);
}

// A tone in the band is drawn where it lies, a line of the antenna's band is not drawn at all,
// and the marker's label says the tone in hertz.
TEST(ToneBandSpectrum, DrawsTheToneBandOnly) {
    auto view = tone_band_view<Plot>(1401);
    std::vector<double> freqs;
    std::vector<double> levels;
    for (int k = 0; k <= 4096; ++k) {
        const double hz = k * 48000.0 / 8192.0;
        freqs.push_back(hz);
        levels.push_back(std::abs(hz - 1600.0) < 6.0 || std::abs(hz - 17200.0) < 6.0 ? -10.0
                                                                                     : -100.0);
    }
    view->set_data(levels, freqs);
    const QImage image = render(*view);
    const auto curve_top = [&](int x) {
        for (int y = 0; y < image.height(); ++y) {
            if (near(image.pixel(x, y), view_colour::FFT_CURVE, 30)) {
                return y;
            }
        }
        return image.height();
    };
    // -10 dB lies at (1 - 110/120) of the drawn height from the top.
    EXPECT_LT(curve_top(700), 40);
    EXPECT_GT(curve_top(300), 150); // -100 dB near the bottom
    EXPECT_EQ(frequency_text(612.0, AUDIO_BAND), QStringLiteral("612 Hz"));
    EXPECT_EQ(frequency_text(17230.0, ANTENNA_BAND), QStringLiteral("17.230 kHz"));
}

// The waterfall's tick marks along its top edge: every 200 Hz from 200 to 3000 Hz where the
// labels fit, every 500 Hz where they do not; the antenna's every 100 Hz, or 200 Hz.
TEST(ToneBandWaterfall, TicksEvery200HzOr500Hz) {
    const auto ticks = [](const TuningBand &band, int width) {
        Waterfall view;
        view.resize(width, 120);
        view.set_band(band);
        view.set_frequency(band.default_hz);
        const QImage image = render(view);
        std::vector<double> frequencies;
        for (int x = 0; x < image.width(); ++x) {
            // A tick is a short line from the top edge in the label colour.
            if (near(image.pixel(x, 1), view_colour::TICK_TEXT, 40) &&
                near(image.pixel(x, 3), view_colour::TICK_TEXT, 40)) {
                // To the nearest 50 Hz: a pixel spans up to 10 Hz here.
                frequencies.push_back(
                    std::round((band.min_hz + x * band.span_hz() / (width - 1)) / 50.0) * 50.0);
            }
        }
        return frequencies;
    };
    std::vector<double> every_200;
    for (int f = 200; f <= 3000; f += 200) {
        every_200.push_back(f);
    }
    EXPECT_EQ(ticks(AUDIO_BAND, 1401), every_200);
    EXPECT_EQ(ticks(AUDIO_BAND, 300), (std::vector<double>{500, 1000, 1500, 2000, 2500, 3000}));
    EXPECT_EQ(ticks(ANTENNA_BAND, 1401).size(), 15u); // 16.5 .. 17.9 kHz
    EXPECT_EQ(ticks(ANTENNA_BAND, 300).size(), 8u);   // every 200 Hz
}

} // namespace
} // namespace telmir
