// The window from the keyboard and the mouse's hover: menu mnemonics in every language, F10,
// a tooltip on every control, and the folder's place said where no file manager runs.
#include "main_window_fixture.hpp"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include <cstdlib>
#include <set>

#include "telmir/gui/widgets/decode_pane.hpp"
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/waterfall.hpp"
#include "tests/support/test_files.hpp"

namespace telmir::test {
namespace {

// The letter after the text's one '&', upper case; none when it has not exactly one.
QChar mnemonic_of(const QString &text) {
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at < 0 || at + 1 >= text.size() || text.indexOf(QLatin1Char('&'), at + 1) >= 0)
        return {};
    return text[at + 1].toUpper();
}

// Every menu title and entry carries one mnemonic, none taken twice in its menu.
void expect_mnemonics(const QList<QAction *> &actions, const char *where) {
    std::set<char16_t> letters;
    for (const QAction *action : actions) {
        if (action->isSeparator())
            continue;
        const QChar letter = mnemonic_of(action->text());
        EXPECT_FALSE(letter.isNull()) << where << ": " << action->text().toStdString();
        EXPECT_TRUE(letters.insert(letter.unicode()).second)
            << where << ": " << action->text().toStdString() << " repeats its letter";
        if (action->menu() != nullptr)
            expect_mnemonics(action->menu()->actions(), where);
    }
}

TEST(Keyboard, EveryMenuAndEntryHasAMnemonicInEveryLanguage) {
    WindowRoot root;
    auto w = root.open();
    for (const char *code : {"ja", "en", "ru"}) {
        SCOPED_TRACE(code);
        w->change_language(code);
        expect_mnemonics(w->menuBar()->actions(), "menu bar");
        for (QAction *title : w->menuBar()->actions())
            expect_mnemonics(title->menu()->actions(), code);
    }
    w->change_language("en");
    EXPECT_EQ(w->menuBar()->actions().front()->text(), QStringLiteral("&File"));
    w->change_language("ru");
    EXPECT_EQ(w->menuBar()->actions().front()->text(), QStringLiteral("&Файл"));
}

TEST(Keyboard, AltAndF10OpenTheMenus) {
    WindowRoot root;
    auto w = root.open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QMenu *file = w->menuBar()->actions().front()->menu();
    QTest::keyClick(w.get(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }));
    file->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !file->isVisible(); }));
    QTest::keyClick(w.get(), Qt::Key_F10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }));
    file->close();
}

TEST(Keyboard, CtrlRStartsAndStopsARecording) {
    WindowRoot root;
    auto w = root.open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->recorder != nullptr; }));
    QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->recorder == nullptr; }));
}

// Every control, and both views, says what it does when the pointer rests on it.
TEST(ToolTips, EveryControlHasOneInEveryLanguage) {
    WindowRoot root;
    auto w = root.open();
    QList<QWidget *> controls;
    for (QWidget *widget : w->centralWidget()->findChildren<QWidget *>()) {
        if (qobject_cast<QScrollBar *>(widget))
            continue; // a part of the pane, not a control of its own
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QAbstractSlider *>(widget) ||
            qobject_cast<QComboBox *>(widget) || qobject_cast<DecodePane *>(widget) ||
            qobject_cast<Plot *>(widget) || qobject_cast<Waterfall *>(widget))
            controls << widget;
    }
    ASSERT_GE(controls.size(), 15);
    for (const char *code : {"ja", "en", "ru"}) {
        SCOPED_TRACE(code);
        w->change_language(code);
        for (QWidget *control : controls)
            EXPECT_FALSE(control->toolTip().isEmpty())
                << control->metaObject()->className() << " "
                << (qobject_cast<QAbstractButton *>(control)
                        ? qobject_cast<QAbstractButton *>(control)->text().toStdString()
                        : std::string());
    }
    w->change_language("en");
    EXPECT_TRUE(w->rec->toolTip().startsWith(QStringLiteral("Records"))) << "translated";
}

// Without a file manager to start, the status bar says where the folder is.
TEST(OpenFolderEntry, SaysWhereTheFolderIsWithoutAFileManager) {
    WindowRoot root;
    auto w = root.open();
    TempDir bin("telmir-no-opener");
    std::filesystem::create_symlink("/bin/sh", bin.path() / "sh");
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", bin.path().c_str(), 1);
    w->open_dir(root.path() / "recdata");
    setenv("PATH", old_path.c_str(), 1);
    const QString said = w->statusBar()->currentMessage();
    EXPECT_TRUE(said.contains(QString::fromStdString((root.path() / "recdata").string())))
        << said.toStdString();
}

} // namespace
} // namespace telmir::test
