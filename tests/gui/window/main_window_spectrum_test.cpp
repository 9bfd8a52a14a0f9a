// The spectrum view and what stands beside it as a listener uses them: the averaged spectrum
// and its settings, the same double click on both views snapping onto a keyed carrier, and
// every view and the meter when the input stops.
#include "main_window_fixture.hpp"

#include <cmath>
#include <numbers>
#include <random>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/view_style.hpp"
#include "telmir/gui/widgets/waterfall.hpp"

namespace telmir::test {
namespace {

std::unique_ptr<MainWindow> shown_window(const WindowRoot &root) {
    auto w = root.open();
    w->resize(1120, 760);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

// `seconds` of a carrier at `hz` keyed on and off every `key_s`, key down first, in white
// noise; `amplitude` over noise of rms 0.05 gives about +10 dB in 220 Hz at 0.01.
void put_keyed_carrier(MainWindow &w, double hz, double seconds, double key_s, double amplitude,
                       std::mt19937_64 &rng, std::size_t &n) {
    std::normal_distribution<double> noise(0.0, 0.05);
    const auto blocks = static_cast<int>(seconds * RATE / BLOCK_FRAMES);
    for (int b = 0; b < blocks; ++b) {
        std::vector<float> block(BLOCK_FRAMES);
        for (std::size_t i = 0; i < BLOCK_FRAMES; ++i, ++n) {
            const double t = static_cast<double>(n) / RATE;
            const bool down = static_cast<long>(t / key_s) % 2 == 0;
            const double carrier =
                down ? amplitude * std::sin(2.0 * std::numbers::pi * hz * t) : 0.0;
            block[i] = static_cast<float>(carrier + noise(rng));
        }
        put_block(w, block);
        w.tick();
    }
}

// The key's state at the last sample put: down or up.
bool key_down_at(std::size_t n, double key_s) {
    return static_cast<long>(static_cast<double>(n - 1) / RATE / key_s) % 2 == 0;
}

// A double click near a keyed carrier lands within 1 Hz of it on both views, in 12 of 12
// tries, half of them while the key is up: the averaged spectrum holds the line through the
// gaps, where the newest spectrum alone holds only noise.
TEST(Snap, LandsWithinOneHertzOfAKeyedCarrierOnBothViews) {
    std::mt19937_64 rng(2027);
    std::uniform_real_distribution<double> offset(-18.0, 18.0);
    std::uniform_real_distribution<double> click_off(-12.0, 12.0);
    int down_tries = 0;
    int up_tries = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        SCOPED_TRACE(attempt);
        WindowRoot root;
        auto w = shown_window(root);
        const double carrier = 17200.0 + offset(rng);
        // Ends with the key down on even tries, up on odd ones (keyed every 0.4 s).
        const double seconds = attempt % 2 == 0 ? 4.3 : 4.6;
        std::size_t n = 0;
        put_keyed_carrier(*w, carrier, seconds, 0.4, 0.012, rng, n);
        (key_down_at(n, 0.4) ? down_tries : up_tries) += 1;
        QWidget *view = attempt % 2 == 0 ? static_cast<QWidget *>(w->fft)
                                         : static_cast<QWidget *>(w->waterfall);
        const double clicked = carrier + click_off(rng);
        const int x = static_cast<int>(std::lround(w->fft->frequency_x(clicked)));
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(x, view->height() / 2));
        EXPECT_LE(std::fabs(w->proc.carrier() - carrier), 1.0)
            << "carrier " << carrier << ", clicked " << clicked << ", tuned " << w->proc.carrier()
            << (attempt % 2 == 0 ? " on the spectrum" : " on the waterfall");
    }
    EXPECT_EQ(down_tries, 6);
    EXPECT_EQ(up_tries, 6);
}

// When the input stops, every view says so and stands still, and the meter and the level forget
// what they read; when it comes back, so do they.
TEST(NoInput, AStoppedInputBlanksTheViewsAndTheMeter) {
    WindowRoot root;
    auto w = shown_window(root);
    std::mt19937_64 rng(5);
    std::size_t n = 0;
    put_keyed_carrier(*w, 17213.0, 2.0, 10.0, 0.05, rng, n);
    ASSERT_FALSE(w->fft->data.empty());
    ASSERT_FALSE(w->wave->data.empty());
    ASSERT_TRUE(w->meter->text().contains(QStringLiteral("Δf"))) << w->meter->text().toStdString();
    ASSERT_FALSE(w->fft->no_input());

    for (int i = 0; i < 12; ++i)
        w->tick(); // half a second and more without a block
    EXPECT_TRUE(w->fft->no_input());
    EXPECT_TRUE(w->wave->no_input());
    EXPECT_TRUE(w->waterfall->no_input());
    EXPECT_TRUE(w->fft->data.empty());
    EXPECT_TRUE(w->wave->data.empty());
    EXPECT_EQ(w->meter->text(), QStringLiteral("SNR — dB"));
    EXPECT_EQ(w->level->text(), QStringLiteral("入力 −∞ dBFS"));
    // The note is drawn over the views, and the waterfall no longer scrolls.
    const QImage before = w->waterfall->grab().toImage();
    for (int i = 0; i < 20; ++i)
        w->tick();
    EXPECT_EQ(w->waterfall->grab().toImage(), before);
    // Light text in the middle of the spectrum, where no curve is drawn any more.
    const QImage spectrum = w->fft->grab().toImage();
    int text_pixels = 0;
    for (int y = spectrum.height() / 2 - 8; y < spectrum.height() / 2 + 8; ++y) {
        for (int x = spectrum.width() / 2 - 40; x < spectrum.width() / 2 + 40; ++x) {
            const QColor c(spectrum.pixel(x, y));
            text_pixels += c.red() > 150 && c.green() > 150 && c.blue() > 150 ? 1 : 0;
        }
    }
    EXPECT_GT(text_pixels, 15) << "no note over the spectrum";

    put_keyed_carrier(*w, 17213.0, 0.5, 10.0, 0.05, rng, n);
    EXPECT_FALSE(w->fft->no_input());
    EXPECT_FALSE(w->fft->data.empty());
}

// The spectrum menu's choices are stored and applied: the average, the peak hold, a resolution
// below 1 Hz a bin and a chosen level range.
TEST(SpectrumMenu, ChoicesAreAppliedAndStored) {
    WindowRoot root;
    {
        auto w = root.open();
        EXPECT_EQ(w->fft->db_range(), Plot::DEFAULT_DB_RANGE);
        QMenu *menu = nullptr;
        for (QAction *action : w->menuBar()->actions().at(1)->menu()->actions()) {
            if (action->menu() != nullptr &&
                without_mnemonic(action->text()) == QStringLiteral("スペクトラム"))
                menu = action->menu();
        }
        ASSERT_NE(menu, nullptr);
        const QList<QAction *> entries = menu->actions();
        ASSERT_EQ(entries.size(), 4);
        const auto pick = [](QMenu *choices, int index) {
            choices->actions().at(index)->trigger();
        };
        pick(entries[0]->menu(), 5); // 10 s
        entries[1]->trigger();       // peak hold
        pick(entries[2]->menu(), 3); // 0.73 Hz
        pick(entries[3]->menu(), 2); // -140..-60 dB
        EXPECT_EQ(without_mnemonic(entries[2]->menu()->actions().at(3)->text()),
                  QStringLiteral("0.73 Hz"));
        EXPECT_EQ(w->fft->db_range(), (DbRange{-140.0, -60.0}));
        std::mt19937_64 rng(9);
        std::size_t n = 0;
        put_keyed_carrier(*w, 17213.0, 2.0, 10.0, 0.05, rng, n);
        ASSERT_GE(w->fft->freq.size(), 2u);
        EXPECT_NEAR(w->fft->freq[1] - w->fft->freq[0], RATE / 65536.0, 1e-9);
        EXPECT_EQ(w->fft->peaks().size(), w->fft->data.size());
        w->change_language("ru");
        EXPECT_EQ(without_mnemonic(entries[2]->menu()->actions().at(3)->text()),
                  QStringLiteral("0,73 Гц"));
        EXPECT_EQ(w->fft->texts().decimal, QLatin1Char(','));
    }
    const Settings saved = root.saved();
    EXPECT_EQ(saved.at("spectrum_average_ms"), SettingValue(10000));
    EXPECT_EQ(saved.at("spectrum_peak_hold"), SettingValue(true));
    EXPECT_EQ(saved.at("spectrum_fft"), SettingValue(65536));
    EXPECT_EQ(saved.at("spectrum_range"), SettingValue(2));
    auto w = root.open();
    EXPECT_EQ(w->fft->db_range(), (DbRange{-140.0, -60.0}));
}

// The automatic range follows the band: the noise floor of a quiet input sits low on the axis.
TEST(SpectrumMenu, TheAutomaticRangeFitsTheBand) {
    WindowRoot root;
    auto w = root.open();
    std::mt19937_64 rng(11);
    std::size_t n = 0;
    put_keyed_carrier(*w, 17213.0, 2.0, 10.0, 0.05, rng, n);
    const DbRange range = w->fft->db_range();
    EXPECT_NE(range, Plot::DEFAULT_DB_RANGE);
    EXPECT_GE(range.top_db - range.bottom_db, AutoDbRange::MIN_SPAN_DB);
    EXPECT_EQ(std::fmod(range.bottom_db, 10.0), 0.0);
}

} // namespace
} // namespace telmir::test
