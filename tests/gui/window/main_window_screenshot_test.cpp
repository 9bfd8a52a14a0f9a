// Screenshots of the receiving window in every language, for looking at the layout by eye.
// Runs only when TELMIR_SCREENSHOT_DIR names a folder; use a real display server (for example
// Xvfb with QT_QPA_PLATFORM=xcb) so that the platform's fonts are used.
#include "main_window_fixture.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "telmir/core/io/recording_reader.hpp"
#include "telmir/gui/common/resources.hpp"

namespace telmir::test {
namespace {

TEST(MainWindowScreenshot, ThreeLanguages) {
    const QString folder = qEnvironmentVariable("TELMIR_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set TELMIR_SCREENSHOT_DIR to write window_ja.png, window_en.png, "
                        "window_ru.png";
    WindowRoot root;
    auto w = root.open();
    w->dropped = 3;
    // A second of a keyed carrier so both views and the decode pane have something to show.
    std::size_t n = 0;
    for (int b = 0; b < 24; ++b, n += 2048) {
        const bool on = (b / 3) % 2 == 0;
        put_block(*w, sine(CARRIER + 25.0, on ? 0.1 : 0.0, 2048, n));
    }
    w->tick();
    w->resize(1120, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    for (const char *code : {"ja", "en", "ru"}) {
        w->change_language(code);
        QTest::qWait(200);
        const QString file = folder + QStringLiteral("/window_%1.png").arg(QLatin1String(code));
        EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
    }
    w->close();
}

// The demo recording played as live input for 15 s, so the waterfall, the meter and the decode
// pane show what a listener would see.
TEST(MainWindowScreenshot, DemoRecordingPlaying) {
    const QString folder = qEnvironmentVariable("TELMIR_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set TELMIR_SCREENSHOT_DIR to write demo_ja.png, demo_en.png, "
                        "demo_ru.png";
    WindowRoot root;
    auto w = root.open();
    w->timer->start(TICK_MS);
    w->resize(1120, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->play_input_file(asset_path(QStringLiteral("saq_demo.wav")).toStdString(), true);
    QTest::qWait(15000);
    for (const char *code : {"ja", "en", "ru"}) {
        w->change_language(code);
        QTest::qWait(1000);
        const QString file = folder + QStringLiteral("/demo_%1.png").arg(QLatin1String(code));
        EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
    }
    w->waterfall_action->trigger(); // the history hidden, the ruler left
    QTest::qWait(500);
    EXPECT_TRUE(w->grab().save(folder + QStringLiteral("/demo_ru_no_waterfall.png")));
    w->stop_audio();
    w->close();
}

// Receiver audio: an 8 kHz receiver's recording (tests/fixtures/receiver_audio) fed block by
// block, one block a tick as the sound card gives it, so the spectrum, the axis and the
// waterfall show 200..3000 Hz with the tone in them.
TEST(MainWindowScreenshot, ReceiverAudioInThreeLanguages) {
    const QString folder = qEnvironmentVariable("TELMIR_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set TELMIR_SCREENSHOT_DIR to write receiver_audio_ja.png, "
                        "receiver_audio_en.png, receiver_audio_ru.png";
    WindowRoot root;
    auto w = root.open();
    w->set_input_kind(InputKind::Audio);
    w->save_frequency(600.0);
    w->resize(1120, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    RecordingReader reader(std::filesystem::path(TELMIR_FIXTURES) / "receiver_audio" /
                           "cq_600hz_8k.wav");
    std::vector<float> samples(static_cast<std::size_t>(reader.frames()));
    samples.resize(reader.read(samples));
    // Once whole, then into the second call, so the spectrum shows the tone keyed.
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t end = pass == 0 ? samples.size() : samples.size() / 2;
        for (std::size_t at = 0; at + BLOCK_FRAMES <= end; at += BLOCK_FRAMES) {
            put_block(*w, std::span<const float>(samples).subspan(at, BLOCK_FRAMES));
            w->tick();
        }
    }
    QTest::qWait(100);
    for (const char *code : {"ja", "en", "ru"}) {
        w->change_language(code);
        QTest::qWait(200);
        const QString file =
            folder + QStringLiteral("/receiver_audio_%1.png").arg(QLatin1String(code));
        EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
    }
    w->close();
}

// The whole screen with the window as a window manager shows it, in every language, while the
// demo recording plays as input: at its default place and size, and maximised. For a real
// display with a window manager and a panel (tools/screenshots.sh runs it on Xvfb with
// openbox): screen_<width>x<height>_<language>_{default,maximised}.png.
TEST(MainWindowScreenshot, ScreenWithTheDemoPlaying) {
    const QString folder = qEnvironmentVariable("TELMIR_SCREENSHOT_DIR");
    if (folder.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "set TELMIR_SCREENSHOT_DIR and run on X with a window manager";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
    for (const char *code : {"ja", "en", "ru"}) {
        WindowRoot root;
        root.write_settings(Settings{{"mute_default_off_applied", true}, {"language", code}});
        auto w = root.open();
        w->timer->start(TICK_MS);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->play_input_file(asset_path(QStringLiteral("saq_demo.wav")).toStdString(), true);
        // Until the decoder reads at a measured speed and a few characters are in the pane.
        const auto text_grows = [&w](qsizetype by) {
            const qsizetype before = w->decoded->toPlainText().size();
            return QTest::qWaitFor([&] { return w->decoded->toPlainText().size() >= before + by; },
                                   30000);
        };
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !w->measured_speed->text().isEmpty(); }, 30000));
        EXPECT_TRUE(text_grows(6));
        for (const bool maximised : {false, true}) {
            if (maximised) {
                w->showMaximized();
                const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return w->isMaximized() && w->frameGeometry().height() >= room.height();
                    },
                    5000));
                // Another character drawn at the new size.
                EXPECT_TRUE(text_grows(1));
            }
            const QString file =
                folder + QStringLiteral("/screen_%1_%2_%3.png")
                             .arg(size, QLatin1String(code),
                                  QLatin1String(maximised ? "maximised" : "default"));
            // Painted and sent to the server now: the screen is read on the same connection.
            w->repaint();
            EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(file))
                << file.toStdString();
            // Everything inside the screen's free room, the title bar included; maximised, the
            // window manager may put the frame's one-pixel border just beyond the screen.
            const QRect frame = maximised ? w->geometry() : w->frameGeometry();
            EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(frame))
                << file.toStdString() << ": frame " << frame.x() << "," << frame.y() << " "
                << frame.width() << "x" << frame.height();
        }
        w->stop_audio();
        w->close();
    }
}

} // namespace
} // namespace telmir::test
