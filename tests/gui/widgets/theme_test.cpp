// Receiver theme: the artwork background, its gap, the styled controls and the check box.
#include "telmir/gui/widgets/theme.hpp"

#include <cmath>
#include <memory>

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace telmir {
namespace {

// Renders the themed widgets into images and compares pixels, sizes and layout with expected
// values. Colours of translucent layers are not literals: over blends a layer onto a known base,
// and near compares the result with a tolerance chosen by the caller. For that base
// plain_background removes the artwork, while the artwork tests put generated images in its place.
// Artwork and layout fields are set before the widget is shown, because the resize event delivered
// on showing works from them.
const QRgb PLAIN = qRgb(0x14, 0x2b, 0x48);

// There is no default tolerance: callers pass 2 for blended areas, and 24 or 40 where smoothed
// edges mix colours.
bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Integer division truncates towards the colour below. PLAIN is (20, 43, 72); under (8, 22, 41) at
// alpha 184 its red becomes 20 - 8 = 12, its green 43 - 15 = 28 and its blue 72 - 22 = 50.
QRgb over(QRgb below, int r, int g, int b, int alpha) {
    const auto mix = [alpha](int fg, int bg) { return bg + (fg - bg) * alpha / 255; };
    return qRgb(mix(r, qRed(below)), mix(g, qGreen(below)), mix(b, qBlue(below)));
}

QImage render(QWidget &widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// A background without artwork, sized and laid out, as the owner would build it.
std::unique_ptr<ReceiverBackground> plain_background(int width = 400, int height = 300) {
    auto bg = std::make_unique<ReceiverBackground>();
    // The constructor loads the packaged artwork, so it has to be replaced by a null image to get
    // the plain colour.
    bg->artwork = QImage();
    bg->resize(width, height);
    return bg;
}

// --- background ----------------------------------------------------------------------------

TEST(ThemeBackground, ArtworkLoadsFromThePackagedAssets) {
    const ReceiverBackground bg;
    ASSERT_FALSE(bg.artwork.isNull());
    EXPECT_GE(bg.artwork.width(), 1920);
}

TEST(ThemeBackground, WithoutArtworkPaintsPlainColourAndNoVeil) {
    auto bg = plain_background();
    bg->show(); // the resize event runs with the artwork missing
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bg.get()));
    const QImage image = render(*bg);
    for (const QPoint p : {QPoint(0, 0), QPoint(399, 299), QPoint(200, 150)}) {
        // Exact equality rules out the veil, which would lower red from 20 to 18.
        EXPECT_EQ(image.pixel(p), PLAIN) << p.x() << "," << p.y();
    }
}

// Artwork whose every column and row has its own colour, to see which part is shown where.
QImage coordinate_artwork(int width, int height) {
    QImage art(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Neighbouring pixels differ by 7 in one channel, and by about 6 after the veil. That
            // exceeds the tolerance of 2 used below, so a shift by a single pixel is detected.
            art.setPixel(x, y, qRgb((x * 7) % 256, (y * 7) % 256, 128));
        }
    }
    return art;
}

TEST(ThemeBackground, ArtworkIsCentredWithTheOverhangCutOnBothSides) {
    struct Case {
        QSize widget;
        QPoint shown_at_origin; // artwork pixel drawn at the widget's (0, 0)
    };
    // The artwork keeps its size here; an odd overhang puts the extra pixel on the left/top:
    // (301 - 600) / 2 rounds down to -150, (151 - 300) / 2 to -75.
    const Case cases[] = {{QSize(301, 300), QPoint(150, 0)},
                          {QSize(600, 151), QPoint(0, 75)},
                          {QSize(600, 300), QPoint(0, 0)}};
    const QImage art = coordinate_artwork(600, 300);
    for (const Case &c : cases) {
        ReceiverBackground bg;
        bg.artwork = art;
        bg.resize(c.widget);
        bg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bg));
        const QImage image = render(bg);
        for (const QPoint p :
             {QPoint(0, 0), QPoint(c.widget.width() - 1, c.widget.height() - 1), QPoint(37, 41)}) {
            // A widget pixel shows the artwork pixel moved by the cut-off part, then veiled. At
            // 301 x 300, (37, 41) shows artwork pixel (187, 41), whose colour (29, 31, 128)
            // becomes (26, 29, 114).
            const QRgb expected = over(art.pixel(p + c.shown_at_origin), 5, 14, 30, 38);
            EXPECT_TRUE(near(image.pixel(p), expected, 2))
                << c.widget.width() << "x" << c.widget.height() << " at " << p.x() << "," << p.y();
        }
    }
}

TEST(ThemeBackground, ArtworkCoversTheWholeWidgetAtAnyShape) {
    // The image is smaller than every widget size below, so it must be enlarged. One uniform
    // colour survives any scaling, so a corner that differs from the veiled colour was left
    // uncovered.
    QImage art(160, 100, QImage::Format_RGB32);
    art.fill(qRgb(200, 100, 40));
    // The wide and the tall shape need different sides to decide the scale: 900 x 200 needs a
    // factor of 5.625 for its width, but only 2 for its height.
    for (const QSize size : {QSize(900, 200), QSize(200, 900), QSize(1500, 1000)}) {
        ReceiverBackground bg;
        bg.artwork = art;
        bg.resize(size);
        bg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bg));
        const QImage image = render(bg);
        const QRgb veiled = over(qRgb(200, 100, 40), 5, 14, 30, 38);
        for (const QPoint p :
             {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
              QPoint(size.width() - 1, size.height() - 1)}) {
            EXPECT_TRUE(near(image.pixel(p), veiled, 2))
                << size.width() << "x" << size.height() << " at " << p.x() << "," << p.y();
        }
    }
}

TEST(ThemeBackground, ArtGapGrowsWithWidthBetween880And1140) {
    struct Case {
        int width;
        int gap;
    };
    // The gap is the width minus 880, held between 0 and 260: 1000 gives 120, and from 1140 on it
    // stays at 260.
    const Case cases[] = {{600, 0},    {880, 0},    {881, 1},    {1000, 120},
                          {1139, 259}, {1140, 260}, {1200, 260}, {2000, 260}};
    for (const Case &c : cases) {
        ReceiverBackground bg;
        auto *row = new QHBoxLayout(&bg);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *content = new QWidget;
        row->addWidget(content, 1);
        // No case expects the initial 240, so a gap that was never updated fails in each of them.
        auto *gap = new QSpacerItem(240, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->addItem(gap);
        // The background finds its layout and gap through these two fields, so both are set before
        // the resize and show that use them.
        bg.art_layout = row;
        bg.art_gap = gap;
        bg.resize(c.width, 300);
        bg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bg));
        // Changing a spacer takes effect only when the layout is recomputed, so pending layout
        // requests are handled before anything is measured.
        QApplication::processEvents();
        EXPECT_EQ(gap->sizeHint().width(), c.gap) << c.width;
        // QSpacerItem::changeSize falls back to a Minimum policy if none is passed, and such a gap
        // could grow; the horizontal policy has to stay Fixed.
        EXPECT_EQ(gap->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(gap->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        // The layout was recomputed: the content takes everything but the gap.
        EXPECT_EQ(content->width(), c.width - c.gap) << c.width;
    }
}

// --- style sheet and bands -----------------------------------------------------------------

TEST(ThemeStyle, BandsTitlesAndTextPaneTakeTheirColours) {
    auto bg = plain_background(500, 400);
    auto *column = new QVBoxLayout(bg.get());
    auto *band = control_band(new QHBoxLayout);
    auto *hero = control_band(new QHBoxLayout, true);
    auto *title = section_title("Envelope");
    auto *pane = new QPlainTextEdit;
    column->addWidget(hero);
    column->addWidget(band);
    column->addWidget(title);
    column->addWidget(pane);
    bg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bg.get()));
    const QImage image = render(*bg);

    const QRgb band_colour = over(PLAIN, 8, 22, 41, 184);
    // Both bands hold empty layouts, so their centres show the bare band colour, which is the same
    // for the two kinds.
    for (const QWidget *w : {static_cast<QWidget *>(band), static_cast<QWidget *>(hero)}) {
        EXPECT_TRUE(near(image.pixel(w->geometry().center()), band_colour, 2))
            << w->objectName().toStdString();
    }
    // Title background away from its text, just inside the padding.
    const QPoint title_corner = title->geometry().topLeft() + QPoint(2, title->height() / 2);
    EXPECT_TRUE(near(image.pixel(title_corner), over(PLAIN, 8, 22, 41, 190), 2));
    // The text pane is opaque, so its white is compared exactly and without blending.
    EXPECT_EQ(image.pixel(pane->geometry().center()), qRgb(255, 255, 255));
}

TEST(ThemeStyle, ControlBandWrapsTheLayout) {
    for (const bool hero : {false, true}) {
        auto *layout = new QHBoxLayout;
        // The frame owns the layout once it is installed, so deleting the frame releases both.
        std::unique_ptr<QFrame> frame(control_band(layout, hero));
        EXPECT_EQ(frame->objectName(), hero ? "heroBand" : "controlBand");
        EXPECT_EQ(frame->layout(), layout);
        EXPECT_EQ(layout->contentsMargins(), QMargins(10, 7, 10, 7));
        EXPECT_EQ(frame->minimumHeight(), hero ? 72 : 0);
    }
    std::unique_ptr<QLabel> title(section_title("入力"));
    EXPECT_EQ(title->text(), "入力");
    EXPECT_EQ(title->objectName(), "sectionTitle");
    // A null layout is refused with an exception instead of producing an empty frame.
    EXPECT_THROW(control_band(nullptr), std::invalid_argument);
}

TEST(ThemeStyle, PushButtonStatesInsideTheBackgroundOnly) {
    struct Case {
        bool hover;
        bool pressed;
        QRgb face;
    };
    const Case cases[] = {{false, false, qRgb(0xf4, 0xf0, 0xe8)},
                          {true, false, qRgb(0xff, 0xf8, 0xe8)},
                          {false, true, qRgb(0xd8, 0xdb, 0xe2)}};
    for (const Case &c : cases) {
        auto bg = plain_background();
        auto *button = new QPushButton("Test", bg.get());
        button->setGeometry(20, 20, 160, 40);
        bg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bg.get()));
        if (c.hover) {
            bg->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(bg.get()));
            // (80, 20) is the centre of the button. The enter event that sets the hover state
            // arrives through the event loop, hence the wait that follows.
            QTest::mouseMove(button, QPoint(80, 20));
            QTRY_VERIFY(button->underMouse());
        }
        // setDown gives the pressed look without a mouse press, so no click is triggered and no
        // button stays held.
        button->setDown(c.pressed);
        const QImage image = render(*button);
        // The point is half way down the button, inside the border and left of the centred text,
        // so it shows the bare face.
        EXPECT_EQ(image.pixel(4, 20), c.face) << c.hover << c.pressed;
        if (c.hover) {
            EXPECT_EQ(image.pixel(0, 20), qRgb(0xed, 0xbc, 0x78)); // orange border
        }
    }
    // A dialog is outside the central widget and keeps the platform look.
    QDialog dialog;
    auto *plain = new QPushButton("Test", &dialog);
    plain->setGeometry(20, 20, 160, 40);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // A style sheet reaches only the descendants of its widget, and this dialog is not one of
    // them. The colour excluded is the normal face from the first case.
    EXPECT_NE(render(*plain).pixel(4, 20), qRgb(0xf4, 0xf0, 0xe8));
}

// --- check box -----------------------------------------------------------------------------

QRectF indicator_box(ReceiverCheckBox &box) {
    QStyleOptionButton option;
    // initFrom copies the widget's rectangle and state, so the style can place the indicator as it
    // does when painting. The 0.8 inset on each side turns an 18-pixel indicator into a 16.4-pixel
    // box.
    option.initFrom(&box);
    return QRectF(box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box))
        .adjusted(0.8, 0.8, -0.8, -0.8);
}

TEST(ThemeCheckBox, BoxAndTickColoursFollowState) {
    struct Case {
        bool checked;
        bool enabled;
        bool focused;
        QRgb fill;
        QRgb border;
        // Zero can stand for no tick because each qRgb colour has full alpha and is therefore
        // never 0.
        QRgb tick; // 0: no tick
    };
    const QRgb white = qRgb(255, 255, 255);
    const QRgb grey_fill = qRgb(0xdc, 0xe2, 0xe8);
    const QRgb border = qRgb(0x99, 0xab, 0xbc);
    const QRgb cyan = qRgb(0x65, 0xcf, 0xe3);
    const Case cases[] = {
        {false, true, false, white, border, 0},
        {false, true, true, white, cyan, 0},
        {true, true, false, white, border, qRgb(0x16, 0x2d, 0x43)},
        {true, false, false, grey_fill, border, qRgb(0x83, 0x90, 0x9c)},
    };
    for (const Case &c : cases) {
        auto bg = plain_background(300, 120);
        auto *box = new ReceiverCheckBox("Audio OUT", bg.get());
        // The second box gives the keyboard focus somewhere to go; as the only control, the tested
        // box could receive it when the window becomes active.
        auto *other = new ReceiverCheckBox("other", bg.get());
        box->setGeometry(10, 10, 200, 30);
        other->setGeometry(10, 60, 200, 30);
        box->setChecked(c.checked);
        box->setEnabled(c.enabled);
        bg->show();
        bg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(bg.get()));
        (c.focused ? box : other)->setFocus();
        ASSERT_EQ(box->hasFocus(), c.focused);

        const QImage image = render(*box);
        const QRectF r = indicator_box(*box);
        ASSERT_GE(r.width(), 15.0); // the style sheet's 18-pixel indicator
        // Takes fractions of the box instead of pixels, so the probe points keep their place in
        // the drawing if the indicator moves or changes size.
        const auto at = [&](double fx, double fy) {
            return image.pixel(static_cast<int>(r.left() + fx * r.width()),
                               static_cast<int>(r.top() + fy * r.height()));
        };
        const std::string what =
            std::to_string(c.checked) + std::to_string(c.enabled) + std::to_string(c.focused);
        EXPECT_TRUE(near(at(0.5, 0.4), c.fill, 2)) << what;
        // Both fill points lie clear of the tick, so they show the fill whether or not the box is
        // checked.
        EXPECT_TRUE(near(at(0.75, 0.85), c.fill, 2)) << what;
        // Border: the 1.5-pixel pen centred on the box's left edge covers most of this pixel.
        const QRgb edge = image.pixel(static_cast<int>(r.left()), static_cast<int>(r.center().y()));
        EXPECT_TRUE(near(edge, c.border, 40))
            << what << " " << std::hex << edge << " at " << r.left();
        if (c.tick != 0) {
            // The tick's smoothed stroke mixes with the fill, hence the wider tolerance. Without a
            // tick the same point must match the fill closely.
            EXPECT_TRUE(near(at(0.43, 0.72), c.tick, 24)) << what;
        } else {
            EXPECT_TRUE(near(at(0.43, 0.72), c.fill, 2)) << what;
        }
    }
}

TEST(ThemeCheckBox, BehavesLikeAStandardCheckBox) {
    ReceiverCheckBox box("mute");
    box.resize(200, 30);
    int toggles = 0;
    QObject::connect(&box, &QCheckBox::toggled, [&toggles](bool) { ++toggles; });
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 15));
    EXPECT_TRUE(box.isChecked());
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_FALSE(box.isChecked());
    // The mouse click and the space key each change the state once, so two signals mean that
    // neither toggled twice.
    EXPECT_EQ(toggles, 2);
}

} // namespace
} // namespace telmir
