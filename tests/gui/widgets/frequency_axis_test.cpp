// The frequency axis and the tuning gestures, one table of cases run on each view that tunes:
// the spectrum and the waterfall.
#include "telmir/gui/widgets/frequency_axis.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/waterfall.hpp"

namespace telmir {
namespace {

// Runs every case on both Plot and Waterfall, which must tune alike. Views are mostly made 1401
// pixels wide, where one pixel is one hertz and expected values can be read off the x position.
// Gestures go in as events, and the result is read from carrier and from spies on two signals:
// frequencyChanged for a new value and frequencyCommitted for a finished gesture. The only
// expected difference is the target of a double click, kept in double_click_target. Tests of the
// keyboard focus first need an active window.
const QRgb FOCUS_FRAME = qRgb(0x65, 0xcf, 0xe3);

// Declared without a body: a view type that lacks its own specialisation fails to link. The
// default parent stands here because an explicit specialisation may not have default arguments.
template <class View> std::unique_ptr<View> make_view(QWidget *parent = nullptr);

// Plot takes a name before its parent and Waterfall does not, hence a maker for each.
template <> std::unique_ptr<Plot> make_view<Plot>(QWidget *parent) {
    return std::make_unique<Plot>(QStringLiteral("fft"), parent);
}

template <> std::unique_ptr<Waterfall> make_view<Waterfall>(QWidget *parent) {
    return std::make_unique<Waterfall>(parent);
}

// The view is not shown. Its size is set at once all the same, which is enough for mapping x to a
// frequency and for events sent straight to it.
template <class View> std::unique_ptr<View> sized_view(int width, int height = 200) {
    auto view = make_view<View>();
    view->resize(width, height);
    return view;
}

// Where a double click at `clicked_hz` tunes: the spectrum goes back to CARRIER; the waterfall,
// holding no spectrum here, finds no line to snap onto and tunes where it was clicked.
double double_click_target(const Plot & /*view*/, double /*clicked_hz*/) {
    return CARRIER;
}

// The view serves only to choose the overload. nearbyint rounds halves to even in the default
// rounding mode, as set_frequency is expected to.
double double_click_target(const Waterfall & /*view*/, double clicked_hz) {
    return std::nearbyint(clicked_hz);
}

// Delivers the event synchronously, so signals can be checked on the next line. It skips the
// window's hit testing, so x may be fractional or lie outside the view, as it does in a drag past
// the edge.
void send_mouse(QWidget &view, QEvent::Type type, double x,
                Qt::MouseButton button = Qt::LeftButton) {
    const QPointF pos(x, 50.0);
    // Follows Qt's conventions: the held buttons are those after the event, so a release has none,
    // and a move names no changed button but still reports the one held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, pos, view.mapToGlobal(pos), changed, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

// The first argument of each emission, oldest first. Comparing the list with an expected one
// checks count, order and values together.
std::vector<double> values_of(const QSignalSpy &spy) {
    std::vector<double> out;
    for (const QList<QVariant> &args : spy) {
        out.push_back(args.at(0).toDouble());
    }
    return out;
}

// Shows the widget in an active window so that it can hold the keyboard focus.
void show_active(QWidget &widget) {
    widget.show();
    widget.activateWindow();
    // Activation is granted by the window system some time after the request, and hasFocus() stays
    // false until it comes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
}

// Allows a difference of 1 in each channel and ignores alpha: 65 cf e3 matches 64 d0 e3, but not
// 63 cf e3.
bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
           std::abs(qBlue(a) - qBlue(b)) <= 1;
}

// Row y1 itself is not counted. Callers must keep x and the rows inside the image.
int count_in_column(const QImage &image, int x, QRgb colour, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        n += near(image.pixel(x, y), colour) ? 1 : 0;
    }
    return n;
}

// Counts paint events the widget receives.
class PaintCounter : public QObject {
public:
    // Counts from the moment the filter is installed; a test sets it back to 0 to start a new
    // measurement.
    int paints = 0;

protected:
    // Passing on the base class's result, which is false, lets the event go on to the widget, so
    // counting does not stop the painting.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Holds no state: it only carries the view type to the tests as TypeParam, and each test makes its
// own views.
template <class View> class TuningView : public testing::Test {};

class ViewNames {
public:
    // Gives the suites readable names in place of 0 and 1. Any type other than Plot is called
    // Waterfall, so a third view needs its own branch here.
    template <class View> static std::string GetName(int /*index*/) {
        return std::is_same_v<View, Plot> ? "Spectrum" : "Waterfall";
    }
};

using Views = testing::Types<Plot, Waterfall>;
// Has to stand before the first TYPED_TEST of this suite.
TYPED_TEST_SUITE(TuningView, Views, ViewNames);

// --- the axis and setting the frequency ------------------------------------------------------

TYPED_TEST(TuningView, FrequencyMapsLinearlyOntoPixelsWithoutClamping) {
    // The band from 16500 to 17900 Hz spans width - 1 pixels, here 1400 for 1400 Hz: 17200 falls
    // on 700, and 16400, outside the band, on -100.
    auto view = sized_view<TypeParam>(1401);
    EXPECT_DOUBLE_EQ(view->frequency_x(16500), 0.0);
    EXPECT_DOUBLE_EQ(view->frequency_x(17200), 700.0);
    EXPECT_DOUBLE_EQ(view->frequency_x(17900), 1400.0);
    EXPECT_DOUBLE_EQ(view->frequency_x(16400), -100.0);
    EXPECT_DOUBLE_EQ(view->frequency_x(18000), 1500.0);
    view->resize(1, 200); // a degenerate width still maps without dividing by zero
    // The span is taken as at least one pixel: 1400 / 1400 * 1 = 1.
    EXPECT_DOUBLE_EQ(view->frequency_x(17900), 1.0);
}

TYPED_TEST(TuningView, SetFrequencyRoundsHalvesToEvenAndClamps) {
    struct Case {
        double in;
        double shown;
    };
    // 17200.5 goes down and 17201.5 up, both to the even neighbour; rounding halves upward would
    // fail the first. Values beyond the band, infinity included, end on the nearer limit.
    const Case cases[] = {{17200.5, 17200},
                          {17201.5, 17202},
                          {17300.49, 17300},
                          {16000, 16500},
                          {99999, 17900},
                          {-1e300, 16500},
                          {std::numeric_limits<double>::infinity(), 17900}};
    for (const Case &c : cases) {
        auto view = make_view<TypeParam>();
        // 17000 is none of the expected results, so a call that did nothing would show. A fresh
        // view already stands at 17200, the answer to the first case.
        view->set_frequency(17000);
        view->set_frequency(c.in);
        EXPECT_EQ(view->carrier, c.shown) << c.in;
    }
}

TYPED_TEST(TuningView, SetFrequencyNotifiesOnlyWhenAskedAndOnlyOnChange) {
    auto view = make_view<TypeParam>();
    QSignalSpy changed(view.get(), &TypeParam::frequencyChanged);
    QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);

    view->set_frequency(17300); // the owner following a frequency set elsewhere
    view->set_frequency(17400, true);
    view->set_frequency(17400.4, true); // rounds to the frequency already shown
    // NaN must be dropped outright: it compares unequal to everything, so a mere test for change
    // would let it through.
    view->set_frequency(std::nan(""), true);

    EXPECT_EQ(view->carrier, 17400.0);
    EXPECT_EQ(values_of(changed), std::vector<double>{17400});
    // Setting the frequency from code never commits, even when it notifies; only gestures and keys
    // do.
    EXPECT_EQ(committed.count(), 0);
}

TYPED_TEST(TuningView, SameFrequencyDoesNotRepaint) {
    auto view = sized_view<TypeParam>(400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    PaintCounter counter;
    view->installEventFilter(&counter);
    // Handles the paints left over from showing the view, so that the count restarts from a quiet
    // state.
    QApplication::processEvents();
    counter.paints = 0;

    // 17200 is what a new view shows, so even a call that asks for notification has nothing to
    // redraw.
    view->set_frequency(17200.0, true);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    // One hertz is only about 0.29 pixel here (399 / 1400), yet it must repaint. The paint is
    // merely scheduled by the call, so the check below keeps trying while events run.
    view->set_frequency(17201.0);
    QTRY_VERIFY(counter.paints > 0);
}

// --- mouse gestures ------------------------------------------------------------------------

TYPED_TEST(TuningView, ClickTunesOnPressAndCommitsOnRelease) {
    struct Case {
        double x;
        double tuned;
    };
    // 1401 pixels: one pixel per hertz, so 700.5 falls on 17200.5, which rounds to even.
    const Case cases[] = {{700, 17200}, {700.5, 17200}, {701.5, 17202},
                          {0, 16500},   {1400, 17900},  {350.2, 16850}};
    for (const Case &c : cases) {
        auto view = sized_view<TypeParam>(1401);
        // Moves off the initial 17200, which would otherwise make the clicks at 700 and 700.5 no
        // change at all.
        view->set_frequency(17000);
        QSignalSpy changed(view.get(), &TypeParam::frequencyChanged);
        QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);

        send_mouse(*view, QEvent::MouseButtonPress, c.x);
        EXPECT_EQ(values_of(changed), std::vector<double>{c.tuned}) << c.x;
        EXPECT_EQ(committed.count(), 0) << c.x;

        send_mouse(*view, QEvent::MouseButtonRelease, c.x);
        // The release at the same x repeats the frequency already set, so it adds a commit but no
        // second change.
        EXPECT_EQ(values_of(changed).size(), 1u) << c.x;
        EXPECT_EQ(values_of(committed), std::vector<double>{c.tuned}) << c.x;
    }
}

// Pixel 700 is 17200 Hz, the initial frequency. The owner still gets a commit, since a click is a
// finished gesture whether or not it moved anything.
TYPED_TEST(TuningView, ClickOnShownFrequencyCommitsWithoutChange) {
    auto view = sized_view<TypeParam>(1401);
    QSignalSpy changed(view.get(), &TypeParam::frequencyChanged);
    QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 50));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(values_of(committed), std::vector<double>{17200});
}

TYPED_TEST(TuningView, DragBeyondBothEdgesClampsAndCommitsOnce) {
    auto view = sized_view<TypeParam>(1401);
    QSignalSpy changed(view.get(), &TypeParam::frequencyChanged);
    QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);

    // At one hertz per pixel the press gives 16600. Then -250 means 16250, held at 16500; 1300
    // gives 17800; and 5000 means 21500, held at 17900.
    send_mouse(*view, QEvent::MouseButtonPress, 100);
    send_mouse(*view, QEvent::MouseMove, -250);
    send_mouse(*view, QEvent::MouseMove, -900); // still at the lower limit: nothing new
    send_mouse(*view, QEvent::MouseMove, 1300);
    send_mouse(*view, QEvent::MouseMove, 5000);
    EXPECT_EQ(committed.count(), 0);
    send_mouse(*view, QEvent::MouseButtonRelease, 5000);

    EXPECT_EQ(values_of(changed), (std::vector<double>{16600, 16500, 17800, 17900}));
    EXPECT_EQ(values_of(committed), std::vector<double>{17900});

    // Once released, moves no longer tune.
    send_mouse(*view, QEvent::MouseMove, 300);
    // A move sent by send_mouse still reports the left button as held, so the view has to remember
    // that its drag ended and cannot go by the buttons alone. A live drag would have tuned to
    // 16800.
    EXPECT_EQ(view->carrier, 17900.0);
}

TYPED_TEST(TuningView, DoubleClickTunesToItsTargetAndCommitsTwice) {
    auto view = sized_view<TypeParam>(1401);
    QSignalSpy changed(view.get(), &TypeParam::frequencyChanged);
    QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);

    // Widgets see a double click as press, release, double click, release.
    send_mouse(*view, QEvent::MouseButtonPress, 1000);
    send_mouse(*view, QEvent::MouseButtonRelease, 1000);
    // The first release has already committed 17500; the double click commits its own target, even
    // where that is the same frequency.
    send_mouse(*view, QEvent::MouseButtonDblClick, 1000);
    send_mouse(*view, QEvent::MouseButtonRelease, 1000); // no drag left: no third commit

    const double target = double_click_target(*view, 17500.0);
    std::vector<double> changes{17500};
    // On the waterfall the target equals the clicked 17500, so only one change is expected there
    // but still two commits.
    if (target != 17500) {
        changes.push_back(target);
    }
    EXPECT_EQ(view->carrier, target);
    EXPECT_EQ(values_of(changed), changes);
    EXPECT_EQ(values_of(committed), (std::vector<double>{17500, target}));
}

TYPED_TEST(TuningView, PlatformDoubleClickEndsOnItsTarget) {
    // Through the window system, which may deliver a second press before the double click.
    auto view = sized_view<TypeParam>(1401);
    show_active(*view);
    QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);
    // The window handle is there because the view has been shown. Input sent to it takes Qt's
    // window path to the widget, unlike send_mouse.
    QWindow *window = view->windowHandle();
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 50));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 50));
    const double target = double_click_target(*view, 16800.0);
    EXPECT_EQ(view->carrier, target);
    ASSERT_FALSE(committed.isEmpty());
    // The number of commits may vary with an extra press, so only the last one is held to the
    // target.
    EXPECT_EQ(committed.last().at(0).toDouble(), target);
}

TYPED_TEST(TuningView, PressTakesKeyboardFocus) {
    QWidget window;
    window.resize(500, 400);
    auto view = make_view<TypeParam>(&window);
    view->setGeometry(0, 0, 500, 200);
    auto other = make_view<TypeParam>(&window);
    other->setGeometry(0, 200, 500, 200);
    show_active(window);
    // The focus starts on the other view, and the assertion below confirms it; without that, the
    // press might appear to take a focus the view already had.
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());

    send_mouse(*view, QEvent::MouseButtonPress, 10);
    EXPECT_TRUE(view->hasFocus());
}

// No other button tunes, nor the wheel; those events go on to the view, which leaves them.
TYPED_TEST(TuningView, OtherButtonsAndTheWheelDoNotTune) {
    auto view = sized_view<TypeParam>(1401);
    QSignalSpy changed(view.get(), &TypeParam::frequencyChanged);
    QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);
    send_mouse(*view, QEvent::MouseButtonPress, 100, Qt::RightButton);
    send_mouse(*view, QEvent::MouseMove, 200, Qt::RightButton);
    send_mouse(*view, QEvent::MouseButtonRelease, 200, Qt::RightButton);
    send_mouse(*view, QEvent::MouseButtonDblClick, 200, Qt::RightButton);
    const QPointF pos(300.0, 50.0);
    // 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(pos, view->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    // An event left unaccepted can go on to a parent, so a surrounding scroll area could still use
    // the wheel.
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(view->carrier, 17200.0);
    EXPECT_EQ(changed.count() + committed.count(), 0);
}

TYPED_TEST(TuningView, ADisabledViewDoesNotTune) {
    auto view = sized_view<TypeParam>(1401);
    view->setEnabled(false);
    QSignalSpy changed(view.get(), &TypeParam::frequencyChanged);
    QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);
    // Enabled, the click would tune to 16600 and the Left key would step one hertz down. Qt
    // withholds both kinds of input from a disabled widget.
    send_mouse(*view, QEvent::MouseButtonPress, 100);
    send_mouse(*view, QEvent::MouseButtonRelease, 100);
    QTest::keyClick(view.get(), Qt::Key_Left);
    EXPECT_EQ(view->carrier, 17200.0);
    EXPECT_EQ(changed.count() + committed.count(), 0);
}

// --- keys ----------------------------------------------------------------------------------

TYPED_TEST(TuningView, ArrowsStepAndHomeReturnsAndEveryPressCommits) {
    struct Case {
        double start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double end;
        bool changes;
    };
    // A step is 1 Hz, or 10 with Shift, cut short at the limits: 17895 + 10 stops at 17900. Home
    // goes to 17200 with or without Shift. The last field is false where the key leaves the
    // frequency as it was.
    const Case cases[] = {
        {17000, Qt::Key_Left, Qt::NoModifier, 16999, true},
        {17000, Qt::Key_Right, Qt::NoModifier, 17001, true},
        {17000, Qt::Key_Left, Qt::ShiftModifier, 16990, true},
        {17895, Qt::Key_Right, Qt::ShiftModifier, 17900, true},
        {17900, Qt::Key_Right, Qt::NoModifier, 17900, false},
        {16500, Qt::Key_Left, Qt::ShiftModifier, 16500, false},
        {17250, Qt::Key_Home, Qt::NoModifier, 17200, true},
        {17250, Qt::Key_Home, Qt::ShiftModifier, 17200, true},
        {17200, Qt::Key_Home, Qt::NoModifier, 17200, false},
    };
    for (const Case &c : cases) {
        // No size is given, since key steps do not depend on the width.
        auto view = make_view<TypeParam>();
        view->set_frequency(c.start);
        QSignalSpy changed(view.get(), &TypeParam::frequencyChanged);
        QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);
        QTest::keyClick(view.get(), c.key, c.modifiers);
        EXPECT_EQ(view->carrier, c.end) << c.start << " key " << c.key;
        EXPECT_EQ(values_of(changed),
                  c.changes ? std::vector<double>{c.end} : std::vector<double>{})
            << c.start << " key " << c.key;
        // Holds for rows without a change too: a press at the limit still commits the frequency
        // shown.
        EXPECT_EQ(values_of(committed), std::vector<double>{c.end}) << c.start << " key " << c.key;
    }
}

TYPED_TEST(TuningView, AutoRepeatCommitsOncePerRepeatAndOtherKeysPassOn) {
    auto view = make_view<TypeParam>();
    QSignalSpy committed(view.get(), &TypeParam::frequencyCommitted);
    for (int i = 0; i < 3; ++i) {
        // The first event is a plain press and the next two are marked as auto-repeat. No release
        // is sent, so a commit cannot wait for the key to come up.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), i > 0);
        QApplication::sendEvent(view.get(), &repeat);
        EXPECT_TRUE(repeat.isAccepted());
    }
    EXPECT_EQ(values_of(committed), (std::vector<double>{17201, 17202, 17203}));

    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &up);
    // Up is not a tuning key and stays unaccepted, which leaves it to a parent widget.
    EXPECT_FALSE(up.isAccepted());
    EXPECT_EQ(committed.count(), 3);
}

// --- the focus frame -----------------------------------------------------------------------

TYPED_TEST(TuningView, FocusFrameOnlyWhenFocused) {
    QWidget window;
    window.resize(400, 400);
    auto view = make_view<TypeParam>(&window);
    view->setGeometry(0, 0, 400, 200);
    auto other = make_view<TypeParam>(&window);
    other->setGeometry(0, 200, 400, 200);
    show_active(window);
    // Draws the view into an image of its own size, so pixel coordinates match the widget's and
    // nothing is read from the screen.
    const auto render = [&view] {
        QImage image(view->size(), QImage::Format_RGB32);
        view->render(&image);
        return image;
    };

    other->setFocus();
    QImage image = render();
    EXPECT_EQ(count_in_column(image, 1, FOCUS_FRAME, 0, 200), 0);

    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    image = render();
    // Dotted: about every other pixel along the left (x = 1) and right (x = width - 2)
    // sides and the bottom (y = height - 2), nothing on the outermost pixels.
    for (const int x : {1, 398}) {
        // Of the 170 rows from 30 to 199, every other one makes about 85. The bounds of 50 and 120
        // leave room for the dash phase but reject a solid line as well as a missing one.
        const int dots = count_in_column(image, x, FOCUS_FRAME, 30, 200);
        EXPECT_GT(dots, 50) << x;
        EXPECT_LT(dots, 120) << x;
    }
    EXPECT_EQ(count_in_column(image, 0, FOCUS_FRAME, 0, 200), 0);
    EXPECT_EQ(count_in_column(image, 399, FOCUS_FRAME, 0, 200), 0);
    int bottom = 0;
    // 360 columns are looked at, so a dotted line gives about 180 hits, well over the 100 asked
    // for below. Row 199, the outermost, must have none.
    for (int x = 30; x < 390; ++x) {
        bottom += near(image.pixel(x, 198), FOCUS_FRAME) ? 1 : 0;
        EXPECT_FALSE(near(image.pixel(x, 199), FOCUS_FRAME)) << x;
    }
    EXPECT_GT(bottom, 100);
}

} // namespace
} // namespace telmir
