// The band view beside the specified ones: the waterfall and its stored switch, its tuning,
// the signal meter, the reception note in the transcript, the blanker, and the window's size.
#include "main_window_fixture.hpp"

#include <random>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/waterfall.hpp"

namespace telmir::test {
namespace {

// A shown window at the default size, laid out.
std::unique_ptr<MainWindow> shown_window(const WindowRoot &root) {
    auto w = root.open();
    w->resize(1120, 800);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

TEST(BandView, WaterfallSwitchIsStoredAndOnByDefault) {
    WindowRoot root;
    {
        auto w = shown_window(root);
        EXPECT_TRUE(w->waterfall_action->isChecked());
        EXPECT_TRUE(w->waterfall->history_shown());
        EXPECT_GT(w->waterfall->height(), 50);
        w->waterfall_action->trigger();
        QTest::qWait(0);
        // The frequency ruler stays under the spectrum; the history gives its room away.
        EXPECT_FALSE(w->waterfall->history_shown());
        EXPECT_LT(w->waterfall->height(), 30);
        EXPECT_EQ(root.saved().at("waterfall"), SettingValue(false));
    }
    auto w = shown_window(root);
    EXPECT_FALSE(w->waterfall_action->isChecked());
    EXPECT_FALSE(w->waterfall->history_shown());
}

// A click on the waterfall tunes, commits and stores exactly as one on the spectrum.
TEST(BandView, ClickOnTheWaterfallTunesLikeOneOnTheSpectrum) {
    WindowRoot root;
    auto w = shown_window(root);
    ASSERT_EQ(w->waterfall->width(), w->fft->width());
    const int x = static_cast<int>(std::lround(w->fft->frequency_x(17345.0)));
    QTest::mouseClick(w->waterfall, Qt::LeftButton, {}, QPoint(x, 20));
    const double tuned = w->proc.carrier();
    EXPECT_NEAR(tuned, 17345.0, 1.0);
    EXPECT_EQ(w->fft->carrier, tuned);
    EXPECT_EQ(w->waterfall->carrier, tuned);
    EXPECT_EQ(root.saved().at("carrier"), SettingValue(tuned));

    QTest::mouseClick(w->fft, Qt::LeftButton, {}, QPoint(3, 20));
    QTest::mouseClick(w->fft, Qt::LeftButton, {}, QPoint(x, 20));
    EXPECT_EQ(w->proc.carrier(), tuned);
    EXPECT_EQ(w->waterfall->carrier, tuned);
}

// A carrier 8.4 Hz above the receive frequency, 20 dB over the noise in 220 Hz: the meter reads
// it, a double click near it tunes onto it, and the note before the first text records it.
TEST(BandView, MeterReadsTheCarrierAndSnapTunesOntoIt) {
    WindowRoot root;
    root.write_settings(Settings{{"decoder", "standard"}});
    auto w = shown_window(root);
    w->auto_speed->setChecked(false);
    std::mt19937_64 rng(9);
    std::normal_distribution<double> noise(0.0, 0.05);
    const double amplitude = std::sqrt(2.0 * 100.0 * 0.05 * 0.05 * 220.0 / 24000.0);
    const double line_hz = CARRIER + 8.4;
    std::size_t n = 0;
    for (int tick = 0; tick < 30; ++tick) {
        std::vector<float> block = sine(line_hz, amplitude, BLOCK_FRAMES, n);
        for (float &s : block)
            s += static_cast<float>(noise(rng));
        n += BLOCK_FRAMES;
        put_block(*w, block);
        w->tick();
    }
    const QString text = w->meter->text();
    ASSERT_TRUE(text.startsWith(QStringLiteral("SNR "))) << text.toStdString();
    const double snr = text.mid(4, text.indexOf(QStringLiteral(" dB")) - 4).toDouble();
    EXPECT_NEAR(snr, 20.0, 1.5) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Δf +8."))) << text.toStdString();

    const int x = static_cast<int>(std::lround(w->waterfall->frequency_x(line_hz + 12.0)));
    QTest::mouseDClick(w->waterfall, Qt::LeftButton, {}, QPoint(x, 60));
    EXPECT_NEAR(w->proc.carrier(), line_hz, 0.5);
    EXPECT_EQ(root.saved().at("carrier"), SettingValue(w->proc.carrier()));
    // The line keyed once (a dot between gaps) gives the first text.
    for (int b = 0; b < 33; ++b, n += BLOCK_FRAMES) {
        const bool on = b >= 10 && b < 13;
        std::vector<float> block = sine(line_hz, on ? amplitude : 0.0, BLOCK_FRAMES, n);
        for (float &s : block)
            s += static_cast<float>(noise(rng));
        put_block(*w, block);
        if (b % 8 == 7)
            w->tick();
    }
    drain(*w);
    const std::string decoded = pane_text(*w).trimmed().toStdString();
    ASSERT_FALSE(decoded.empty());
    const std::string note =
        " UTC  " + QString::number(w->proc.carrier() / 1000.0, 'f', 3).toStdString() + " kHz  SNR ";
    const std::string transcript = root.transcripts();
    EXPECT_NE(transcript.find(note), std::string::npos) << transcript;
    EXPECT_LT(transcript.find(note), transcript.rfind(decoded));
    // The pane opens the transmission with the same line.
    const std::size_t stamp = transcript.rfind('[', transcript.find(note));
    const std::string line = transcript.substr(stamp, transcript.find('\n', stamp) - stamp);
    EXPECT_TRUE(w->decoded->toPlainText().startsWith(QString::fromStdString(line + "\n")))
        << w->decoded->toPlainText().toStdString();
}

// The blanker is off by default and stored when switched; when off, the chain sees the raw
// input, so the specified outputs stay as they are.
TEST(BandView, BlankerIsOffByDefaultAndStored) {
    WindowRoot root;
    {
        auto w = root.open();
        EXPECT_FALSE(w->blanker->isChecked());
        EXPECT_EQ(w->cfg.find("nb"), nullptr);
        w->blanker->setChecked(true);
        EXPECT_EQ(root.saved().at("nb"), SettingValue(true));
    }
    auto w = root.open();
    EXPECT_TRUE(w->blanker->isChecked());
}

// On a 1366 x 768 screen the window, its title bar and a taskbar fit: at most 700 pixels of
// window in every language, and the decode pane shows six lines or more at the default size.
TEST(BandView, WindowFitsALaptopScreenInEveryLanguage) {
    WindowRoot root;
    auto w = shown_window(root);
    for (const char *code : {"ja", "en", "ru"}) {
        w->change_language(code);
        QTest::qWait(0);
        const QSize minimum = w->minimumSizeHint().expandedTo(w->minimumSize());
        EXPECT_LE(minimum.height(), 700) << code;
        EXPECT_LE(minimum.width(), 1366) << code;
        w->resize(1120, 800);
        QTest::qWait(0);
        const int lines =
            w->decoded->viewport()->height() / w->decoded->fontMetrics().lineSpacing();
        EXPECT_GE(lines, 6) << code;
    }
}

// Long tooltips are wrapped to a readable width instead of running past the window, and the
// widget keeps its plain tooltip text.
TEST(BandView, LongToolTipsAreWrapped) {
    WindowRoot root;
    auto w = shown_window(root);
    w->change_language("ru");
    const QString plain = w->fft->toolTip();
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), w->fft->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(w->fft, &help);
    QWidget *tip = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("qtooltip_label") && top->isVisible())
            tip = top;
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_LE(tip->width(), 600);
    EXPECT_GT(tip->height(), 2 * tip->fontMetrics().height());
    EXPECT_EQ(w->fft->toolTip(), plain);
    QToolTip::hideText();
}

} // namespace
} // namespace telmir::test
