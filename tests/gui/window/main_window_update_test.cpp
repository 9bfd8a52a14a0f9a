// The update from a distribution ZIP as the window drives it: refusals and failures end in a
// warning with the translated text, the question comes before anything is staged, and the
// legacy backup removal speaks only when it fails.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include "telmir/core/platform/child_process.hpp"
#include "telmir/core/platform/files.hpp"
#include "tests/core/update/zip_fixture.hpp"
#include "tests/gui/window/main_window_fixture.hpp"

namespace telmir {
namespace {

namespace fs = std::filesystem;
using test::make_zip;
using test::WindowRoot;

// Compared whole, line breaks included, by the test that answers No. That test never calls
// change_language, so the Japanese wording is the one it meets.
const QString QUESTION =
    QString::fromUtf8("録音を終了してアプリを閉じ、更新用ウィンドウで新EXEの起動を検査します。\n"
                      "検査後にEXEを更新して再起動します。\n"
                      "続けますか？");

// Plain copies of what a box showed, because the tests read them after update_from_zip has
// returned and the box has been closed.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Worth reading only for a box that has a No button, since it is set by comparing the default
    // button with that one.
    bool no_is_default = false;
};

// Answers the message boxes that come up, in turn, with `answers`, noting what each showed.
class BoxAnswers {
public:
    // Has to be built before the call under test: that call returns only once its boxes are
    // answered, so the clicks must come from the timer while a box's own event loop runs. Give one
    // answer per expected box, in the order they appear.
    explicit BoxAnswers(std::vector<QMessageBox::StandardButton> answers)
        : _answers(std::move(answers)) {
        QObject::connect(&_poll, &QTimer::timeout, &_poll, [this] { _answer(); });
        _poll.start(10);
    }
    const std::vector<SeenBox> &seen() const { return _seen; }

private:
    void _answer() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A tick may find no box, one not yet shown, or one already clicked that has not gone
        // away; the property keeps that last one from being counted twice. The size check stops
        // the answers from being indexed past their end.
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool() ||
            _seen.size() == _answers.size())
            return;
        box->setProperty("answered", true);
        // Noted before the click, since the click ends the box and may let the code that opened it
        // go on.
        _seen.push_back({box->windowTitle(), box->text(), box->icon(),
                         box->defaultButton() == box->button(QMessageBox::No)});
        // The box was just added, so the first one makes the size 1 and takes answer 0. The answer
        // must be a button the box really offers, because button() gives null for others.
        box->button(_answers[_seen.size() - 1])->click();
    }

    QTimer _poll;
    std::vector<QMessageBox::StandardButton> _answers;
    std::vector<SeenBox> _seen;
};

// A data root with an installed-looking executable folder beside it.
class UpdateWindow : public ::testing::Test {
protected:
    // The executable starts with the two letters MZ, and it is the only entry in the folder, so
    // anything else app_folder() lists later was put there by the test or the update.
    void SetUp() override {
        app = root.path() / "app";
        fs::create_directories(app);
        exe = app / "TELMIR.exe";
        write_durably(exe, "MZ old");
        window = root.open();
    }

    std::vector<std::string> app_folder() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(app))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order; sorting lets the tests compare with literal
        // lists and rely on positions.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the window is opened on this root.
    WindowRoot root;
    fs::path app;
    fs::path exe;
    std::unique_ptr<MainWindow> window;
};

TEST_F(UpdateWindow, AnUnpackagedRunRefusesOnceAFileIsChosenWithoutOpeningIt) {
    window->change_language("en");
    BoxAnswers boxes({QMessageBox::Ok});
    // The file does not exist: opening it would have given the system's text instead.
    window->update_from_zip(root.path() / "missing.zip", false, exe);
    ASSERT_EQ(boxes.seen().size(), 1U);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Update"));
    EXPECT_EQ(boxes.seen()[0].text,
              QStringLiteral(
                  "Updating the EXE from a ZIP is only supported in the packaged Windows build."));
}

// Archives that fail validation are refused before the question, with the translated text.
TEST_F(UpdateWindow, RefusedArchivesWarnBeforeAnyQuestion) {
    window->change_language("en");
    struct Case {
        std::vector<test::ZipEntry> entries;
        QString text;
    };
    // Every archive holds a TELMIR.exe starting with MZ, so one other property earns the refusal.
    // In the third, old/telmir.exe counts as a second match despite its folder and lower case.
    const std::vector<Case> cases{
        {{{"../x", "x"}, {"TELMIR.exe", "MZ"}}, QStringLiteral("The ZIP contains an unsafe path.")},
        {{{"TELMIR.exe", "MZ"}, {"dist/_internal/x.dll", "x"}},
         QStringLiteral("Folder-style EXE builds are not supported. Please choose the official "
                        "single-file ZIP.")},
        {{{"TELMIR.exe", "MZ"}, {"old/telmir.exe", "MZ"}},
         QStringLiteral("Please choose a distribution ZIP that contains exactly one TELMIR.exe.")},
        // Refused before the question: staging could not read it without a password.
        {{{"TELMIR.exe", "MZ", false, ZIP_FL_ENC_GUESS, true}},
         QStringLiteral("TELMIR.exe in the ZIP is encrypted. Choose a distribution ZIP without "
                        "encryption.")},
    };
    for (const Case &c : cases) {
        const fs::path zip = root.path() / "refused.zip";
        make_zip(zip, c.entries);
        // A new object for each pass starts the count at zero again, so the size of 1 below
        // belongs to this archive alone.
        BoxAnswers boxes({QMessageBox::Ok});
        window->update_from_zip(zip, true, exe);
        ASSERT_EQ(boxes.seen().size(), 1U) << c.text.toStdString();
        EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Update"));
        EXPECT_EQ(boxes.seen()[0].text, c.text);
    }
    write_durably(root.path() / "not.zip", "no archive");
    BoxAnswers boxes({QMessageBox::Ok});
    window->update_from_zip(root.path() / "not.zip", true, exe);
    ASSERT_EQ(boxes.seen().size(), 1U);
    // In the user's words, naming the file; the library's own text is not the message.
    EXPECT_EQ(boxes.seen()[0].text, QString::fromStdString((root.path() / "not.zip").string()) +
                                        QStringLiteral(": not a ZIP file"));
    // Checked once after all five refusals: a staging folder left by one of them would show up as
    // a second name.
    EXPECT_EQ(app_folder(), std::vector<std::string>{"TELMIR.exe"});
}

TEST_F(UpdateWindow, NoStagesNothing) {
    const fs::path zip = root.path() / "dist.zip";
    make_zip(zip, {{"TELMIR.exe", "MZ new"}});
    // Shown first so that the visibility check at the end can tell whether answering No closed the
    // window.
    window->show();
    BoxAnswers boxes({QMessageBox::No});
    window->update_from_zip(zip, true, exe);
    ASSERT_EQ(boxes.seen().size(), 1U);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("バージョンアップ"));
    EXPECT_EQ(boxes.seen()[0].text, QUESTION);
    EXPECT_TRUE(boxes.seen()[0].no_is_default);
    EXPECT_EQ(app_folder(), std::vector<std::string>{"TELMIR.exe"});
    EXPECT_TRUE(window->isVisible());
}

// The contents start with "#!" instead of "MZ". The archive itself passes, so the question comes
// first and is answered Yes; the second box is the refusal, and no staging folder remains beside
// the executable.
TEST_F(UpdateWindow, AnExecutableWithoutTheExeHeaderIsRefusedAfterYes) {
    const fs::path zip = root.path() / "dist.zip";
    make_zip(zip, {{"TELMIR.exe", "#!/bin/sh"}});
    BoxAnswers boxes({QMessageBox::Yes, QMessageBox::Ok});
    window->update_from_zip(zip, true, exe);
    ASSERT_EQ(boxes.seen().size(), 2U);
    EXPECT_EQ(boxes.seen()[1].title, QStringLiteral("バージョンアップ"));
    EXPECT_EQ(boxes.seen()[1].text, QStringLiteral("Windows EXE形式ではありません。"));
    EXPECT_EQ(app_folder(), std::vector<std::string>{"TELMIR.exe"});
}

// Where PowerShell cannot be started the staged folder stays for the user, and the window
// runs on.
TEST_F(UpdateWindow, AScriptThatCannotStartLeavesTheStagingFolderAndTheWindowOpen) {
    // On a machine that can run the command line, answering Yes would launch the real update
    // script, so the test is limited to those where the start must fail.
    if (can_start_windows_command_lines())
        GTEST_SKIP() << "would start PowerShell";
    const fs::path zip = root.path() / "dist.zip";
    make_zip(zip, {{"TELMIR.exe", "MZ new"}});
    window->show();
    BoxAnswers boxes({QMessageBox::Yes, QMessageBox::Ok});
    window->update_from_zip(zip, true, exe);
    ASSERT_EQ(boxes.seen().size(), 2U);
    EXPECT_EQ(boxes.seen()[1].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen()[1].text,
              QStringLiteral("Windows command lines can only be started on Windows"));
    const std::vector<std::string> names = app_folder();
    ASSERT_EQ(names.size(), 2U);
    // Upper case sorts before lower case in a byte comparison, so "TELMIR.exe" comes first and the
    // "update-" folder second.
    EXPECT_EQ(names[0], "TELMIR.exe");
    EXPECT_TRUE(names[1].starts_with("update-")) << names[1];
    EXPECT_TRUE(fs::is_regular_file(app / names[1] / "update.json"));
    EXPECT_TRUE(window->isVisible());
}

// Three states in turn on one window: no backup, a backup file that is deleted silently, and one
// that cannot be deleted. The message must still be empty before the last step, or it would prove
// nothing.
TEST_F(UpdateWindow, ALegacyBackupThatStaysIsReportedInTheStatusBar) {
    window->change_language("en");
    window->remove_legacy_backup_at_start(exe);
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << "no backup, no message";

    write_durably(app / "TELMIR.exe.bak", "old");
    window->remove_legacy_backup_at_start(exe);
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    EXPECT_FALSE(fs::exists(app / "TELMIR.exe.bak"));

    // A folder with something in it takes the backup's name, which a plain file removal cannot
    // delete whatever the user's rights, so the failure does not depend on locking a file.
    fs::create_directories(app / "TELMIR.exe.bak" / "in use");
    window->remove_legacy_backup_at_start(exe);
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("Could not delete the old EXE's .bak file. Please check that the "
                             "file is not in use."));
}

} // namespace
} // namespace telmir
