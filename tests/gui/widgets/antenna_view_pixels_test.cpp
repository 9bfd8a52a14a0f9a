// The antenna's views, pixel for pixel as they were drawn before the tuning band became a
// parameter of the views: the spectrum, the waterfall and the envelope, each rendered from one
// fixed scene at a fixed size, against PNGs written by the views of 873682e.
//
// The PNGs are rewritten, which is only right when a view's look is meant to change, with
//   TELMIR_WRITE_VIEW_PIXELS=$PWD/tests/fixtures/views QT_QPA_PLATFORM=offscreen
//   build/release/tests/telmir_gui_tests --gtest_filter='AntennaViewPixels.*'
// (one command line).
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/waterfall.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace telmir {
namespace {

constexpr std::size_t BINS = 4097; // an 8192-sample spectrum at 48 kHz
constexpr double BIN_HZ = 48000.0 / 8192.0;

// A small deterministic hash in 0..1, so the noise floor is the same everywhere.
double hashed(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 0x9e3779b1U ^ (b + 0x7f4a7c15U) * 0x85ebca77U;
    h ^= h >> 15;
    h *= 0x2c1b3c6dU;
    h ^= h >> 12;
    return static_cast<double>(h & 0xffffU) / 65535.0;
}

std::vector<double> frequencies() {
    std::vector<double> f(BINS);
    for (std::size_t k = 0; k < BINS; ++k) {
        f[k] = static_cast<double>(k) * BIN_HZ;
    }
    return f;
}

// Tick `tick` of the scene: noise round -95 dB, a carrier at 17 230 Hz keyed on and off every
// six ticks, a steady line at 16 800 Hz, a weak one at 17 650 Hz and a strong tone at 700 Hz
// (outside the antenna's band, so it must not show).
std::vector<double> levels(std::uint32_t tick) {
    std::vector<double> l(BINS);
    for (std::size_t k = 0; k < BINS; ++k) {
        l[k] = -95.0 + 12.0 * hashed(static_cast<std::uint32_t>(k), tick);
    }
    const auto line = [&l](double hz, double db) {
        const double at = hz / BIN_HZ;
        for (std::size_t k = static_cast<std::size_t>(at) - 3;
             k <= static_cast<std::size_t>(at) + 3; ++k) {
            const double d = static_cast<double>(k) - at;
            l[k] = std::max(l[k], db - 6.0 * d * d);
        }
    };
    if ((tick / 6) % 2 == 0) {
        line(17230.0, -38.0);
    }
    line(16800.0, -62.0);
    line(17650.0, -75.0);
    line(700.0, -20.0);
    return l;
}

std::vector<double> envelope() {
    std::vector<double> e(3000);
    for (std::size_t i = 0; i < e.size(); ++i) {
        e[i] =
            ((i / 200) % 2 == 0 ? 0.08 : 0.004) + 0.003 * hashed(static_cast<std::uint32_t>(i), 7);
    }
    return e;
}

QImage render(QWidget &widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// Before the scene, the view may have shown receiver audio's tone band for a while.
void visit_tone_band(Plot &view) {
    view.set_band(AUDIO_BAND);
    view.set_frequency(612.0);
    view.set_data(levels(3), frequencies());
    view.set_band(ANTENNA_BAND);
}

void visit_tone_band(Waterfall &view) {
    view.set_band(AUDIO_BAND);
    view.set_frequency(612.0);
    for (std::uint32_t tick = 0; tick < 50; ++tick) {
        view.add_spectrum(levels(tick), frequencies());
    }
    view.set_band(ANTENNA_BAND);
}

QImage spectrum_view(bool after_tone_band = false) {
    Plot view(QStringLiteral("fft"));
    view.resize(1000, 180);
    if (after_tone_band) {
        visit_tone_band(view);
    }
    view.bandwidth = 500.0;
    view.set_frequency(17230.0);
    view.set_data(levels(0), frequencies());
    return render(view);
}

QImage waterfall_view(bool after_tone_band = false) {
    Waterfall view;
    view.resize(700, 160);
    if (after_tone_band) {
        visit_tone_band(view);
    }
    view.bandwidth = 220.0;
    view.set_frequency(17231.0);
    const std::vector<double> f = frequencies();
    for (std::uint32_t tick = 0; tick < 700; ++tick) {
        view.add_spectrum(levels(tick), f);
    }
    return render(view);
}

QImage envelope_view() {
    Plot view(QStringLiteral("wave"));
    view.resize(800, 150);
    view.set_data(envelope());
    return render(view);
}

// Writes the image when asked to and says so; otherwise compares it with the stored one.
void check(const QImage &image, const QString &name) {
    const QString folder = qEnvironmentVariable("TELMIR_WRITE_VIEW_PIXELS");
    if (!folder.isEmpty()) {
        ASSERT_TRUE(image.save(folder + QStringLiteral("/") + name));
        GTEST_SKIP() << "wrote " << name.toStdString();
    }
    const QString path = QStringLiteral(TELMIR_FIXTURES "/views/") + name;
    const QImage stored(path);
    ASSERT_FALSE(stored.isNull()) << path.toStdString();
    const QImage expected = stored.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            differing += image.pixel(x, y) == expected.pixel(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0) << name.toStdString();
}

TEST(AntennaViewPixels, Spectrum) {
    check(spectrum_view(), QStringLiteral("antenna_spectrum.png"));
}

TEST(AntennaViewPixels, Waterfall) {
    check(waterfall_view(), QStringLiteral("antenna_waterfall.png"));
}

TEST(AntennaViewPixels, Envelope) {
    check(envelope_view(), QStringLiteral("antenna_envelope.png"));
}

// Back from receiver audio's tone band, the views draw the antenna's as if they had never left.
TEST(AntennaViewPixels, SpectrumAfterTheToneBand) {
    if (!qEnvironmentVariableIsEmpty("TELMIR_WRITE_VIEW_PIXELS")) {
        GTEST_SKIP();
    }
    check(spectrum_view(true), QStringLiteral("antenna_spectrum.png"));
}

TEST(AntennaViewPixels, WaterfallAfterTheToneBand) {
    if (!qEnvironmentVariableIsEmpty("TELMIR_WRITE_VIEW_PIXELS")) {
        GTEST_SKIP();
    }
    check(waterfall_view(true), QStringLiteral("antenna_waterfall.png"));
}

} // namespace
} // namespace telmir
