// Readouts: a label whose figure changes many times a second repaints without laying out the
// window again, and still shows every text whole.
#include "telmir/gui/widgets/readout.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace telmir {
namespace {

// Counts the layout requests the window receives: one for every label that changed its size.
class LayoutRequests : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject * /*watched*/, QEvent *event) override {
        count += event->type() == QEvent::LayoutRequest ? 1 : 0;
        return false;
    }
};

TEST(Readout, NewFiguresLayNothingOutAndEveryTextShowsWhole) {
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *label = new QLabel;
    row->addWidget(label);
    row->addStretch();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    LayoutRequests requests;
    window.installEventFilter(&requests);
    const auto shows_whole = [label] {
        return label->width() >= label->fontMetrics().horizontalAdvance(label->text());
    };

    set_readout(*label, QStringLiteral("Input -99.9 dBFS"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows_whole());
    requests.count = 0;
    for (int i = 0; i < 20; ++i) {
        const QString text = QStringLiteral("Input -%1 dBFS").arg(10.0 + i * 0.7, 0, 'f', 1);
        set_readout(*label, text);
        QCoreApplication::processEvents();
        EXPECT_EQ(label->text(), text);
        EXPECT_TRUE(shows_whole()) << text.toStdString();
    }
    EXPECT_EQ(requests.count, 0);

    // A wider text makes room for itself once.
    set_readout(*label, QStringLiteral("Input -99.9 dBFS  CLIP!"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows_whole());
    EXPECT_GE(requests.count, 1);
    const int wide = label->width();
    set_readout(*label, QStringLiteral("Input -20.0 dBFS"));
    EXPECT_EQ(label->width(), wide);

    // Released, it takes the size of its next text.
    release_readout(*label);
    set_readout(*label, QStringLiteral("-1 dB"));
    QCoreApplication::processEvents();
    EXPECT_LT(label->width(), wide);
    EXPECT_TRUE(shows_whole());
}

} // namespace
} // namespace telmir
