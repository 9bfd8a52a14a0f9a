// Where the window opens and how large, what it keeps of that, and a long name in its header.
#include "main_window_fixture.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "telmir/gui/widgets/elided_label.hpp"

namespace telmir::test {
namespace {

// A first start on screens of laptops and desktops, their panels taken off: the default size
// where it fits, else the room left under a title bar, never below the minimum.
TEST(WindowPlacement, FitsTheScreenItOpensOn) {
    const QSize minimum(640, 625);
    struct Case {
        const char *screen;
        QRect available; // the screen without its panel
        QSize expected;
    };
    const Case cases[] = {
        {"1366 x 768, panel below", {0, 0, 1366, 736}, {1120, 696}},
        {"1280 x 720, panel above", {0, 32, 1280, 688}, {1120, 648}},
        {"1920 x 1080", {0, 0, 1920, 1040}, {1120, 800}},
        {"800 x 600", {0, 0, 800, 600}, {792, 625}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        const QRect placed = window_placement(c.available, minimum, std::nullopt);
        EXPECT_EQ(placed.size(), c.expected);
        EXPECT_TRUE(c.available.contains(placed.topLeft()));
    }
    // A stored size larger than the screen now shrinks into it; its place is kept.
    const QRect stored(100, 50, 1900, 1400);
    const QRect placed = window_placement({0, 0, 1366, 736}, minimum, stored);
    EXPECT_EQ(placed, QRect(100, 50, 1358, 696));
}

// The window's minimum leaves room for it maximised on a 1280 x 720 screen in every language:
// about 660 pixels under a title bar and a panel.
TEST(WindowPlacement, MinimumFitsA1280x720ScreenMaximised) {
    WindowRoot root;
    auto w = root.open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    for (const char *code : {"ja", "en", "ru"}) {
        w->change_language(code);
        QTest::qWait(0);
        const QSize minimum = w->minimumSizeHint().expandedTo(w->minimumSize());
        EXPECT_LE(minimum.height(), 650) << code;
        EXPECT_LE(minimum.width(), 1280) << code;
    }
}

// Size, place and the maximised state are kept at close once the window was shown, and the
// next start opens as it was left.
TEST(WindowPlacement, SizePlaceAndMaximisedAreKept) {
    WindowRoot root;
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    {
        auto w = root.open();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->setGeometry(room.x() + 20, room.y() + 30, w->minimumSizeHint().width() + 10,
                       w->minimumSizeHint().height() + 5);
        QTest::qWait(0);
        const QRect left = w->geometry();
        w->close();
        const Settings saved = root.saved();
        EXPECT_EQ(saved.at("window_width"), SettingValue(left.width()));
        EXPECT_EQ(saved.at("window_height"), SettingValue(left.height()));
        EXPECT_EQ(saved.at("window_x"), SettingValue(left.x()));
        EXPECT_EQ(saved.at("window_y"), SettingValue(left.y()));
        EXPECT_EQ(saved.at("window_maximized"), SettingValue(false));
    }
    {
        auto w = root.open();
        const Settings saved = root.saved();
        EXPECT_EQ(w->width(), static_cast<int>(saved.at("window_width").as_double()));
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->showMaximized();
        QTest::qWait(0);
        w->close();
        EXPECT_EQ(root.saved().at("window_maximized"), SettingValue(true));
    }
    auto w = root.open();
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
}

// A window that was never shown keeps nothing of a place (the self-tests, the fixtures).
TEST(WindowPlacement, AWindowNeverShownKeepsNoPlace) {
    WindowRoot root;
    root.open()->close();
    EXPECT_EQ(root.saved().find("window_width"), nullptr);
}

// A recording with a long name played as input is named in the header cut in its middle,
// instead of widening the window past its screen.
TEST(Header, ALongNameIsCutInItsMiddle) {
    WindowRoot root;
    auto w = root.open();
    w->resize(1120, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const int before = w->minimumSizeHint().width();
    const std::string name = std::string(160, 'x') + "-end.wav";
    w->set_status("RX / 録音入力: {name}", {{"name", name}});
    QTest::qWait(0);
    EXPECT_EQ(w->minimumSizeHint().width(), before);
    EXPECT_LE(w->width(), 1120);
    const auto *status = qobject_cast<ElidedLabel *>(w->status);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().endsWith(QStringLiteral("-end.wav")));
    EXPECT_TRUE(status->shown_text().contains(QChar(0x2026))) << status->shown_text().toStdString();
    EXPECT_TRUE(status->shown_text().endsWith(QStringLiteral("end.wav")));
}

} // namespace
} // namespace telmir::test
