// The decode pane while a listener reads it: text arriving leaves a selection and the scroll
// position alone, the view follows the end only from the end, the text can be saved and
// cleared, and the pane and the speed band say what the decoder is doing.
#include "main_window_fixture.hpp"

#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include "tests/support/test_files.hpp"
#include "tools/synth/synth.hpp"

namespace telmir::test {
namespace {

// A shown window with the standard decoder at 12 WPM and `lines` lines of earlier text.
std::unique_ptr<MainWindow> window_with_lines(const WindowRoot &root, int lines) {
    auto w = open_standard(root);
    w->resize(1120, 700);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("line %1 CQ CQ DE SAQ").arg(i);
    w->decoded->setPlainText(text.join(QLatin1Char('\n')));
    return w;
}

// Keyed "E"s until at least `count` characters more have reached the pane.
void receive_characters(MainWindow &w, int count) {
    const qsizetype before = w.decoded->toPlainText().size();
    std::size_t n = 0;
    while (w.decoded->toPlainText().size() < before + count) {
        n = put_keyed_e(w, n);
        drain(w);
    }
}

TEST(DecodePane, KeepsASelectionAndTheScrollPositionWhileTextArrives) {
    WindowRoot root;
    auto w = window_with_lines(root, 200);
    QScrollBar *bar = w->decoded->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The reader has scrolled back and selected two lines there.
    QTextCursor cursor(w->decoded->document()->findBlockByNumber(60));
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 2);
    w->decoded->setTextCursor(cursor);
    bar->setValue(bar->value() - 3);
    const int scrolled = bar->value();
    ASSERT_LT(scrolled, bar->maximum() - 10);
    const QString selected = w->decoded->textCursor().selectedText();
    const int anchor = cursor.anchor();
    const int position = cursor.position();

    receive_characters(*w, 20);

    EXPECT_EQ(w->decoded->textCursor().selectedText(), selected);
    EXPECT_EQ(w->decoded->textCursor().anchor(), anchor);
    EXPECT_EQ(w->decoded->textCursor().position(), position);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_TRUE(w->decoded->toPlainText().trimmed().endsWith(QStringLiteral("E E")));
}

TEST(DecodePane, FollowsTheEndOnlyFromTheEnd) {
    WindowRoot root;
    auto w = window_with_lines(root, 200);
    QScrollBar *bar = w->decoded->verticalScrollBar();
    bar->setValue(bar->maximum());
    w->decoded->append_text(QStringLiteral("\nnew line 1\nnew line 2\nnew line 3"));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(w->decoded->at_end());

    bar->setValue(bar->maximum() - 5);
    const int kept = bar->value();
    w->decoded->append_text(QStringLiteral("\nnew line 4\nnew line 5"));
    EXPECT_EQ(bar->value(), kept);
    EXPECT_FALSE(w->decoded->at_end());
}

TEST(DecodePane, IsReachedByTabAndSelectsFromTheKeyboard) {
    WindowRoot root;
    auto w = window_with_lines(root, 3);
    EXPECT_EQ(w->decoded->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(w->decoded->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // Tab from the control before it in the column lands on the pane.
    w->decoder_kind->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->decoder_kind->hasFocus(); }));
    QTest::keyClick(w->decoder_kind, Qt::Key_Tab);
    EXPECT_TRUE(w->decoded->hasFocus());
    QTest::keyClick(w->decoded, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w->decoded->textCursor().selectedText().size(), w->decoded->toPlainText().size());
}

TEST(DecodePane, SavesItsTextWithTheLineSeparatorAndClearsWithoutTheTranscript) {
    WindowRoot root;
    auto w = open_standard(root);
    std::size_t n = put_keyed_e(*w);
    drain(*w);
    w->decoded->append_text(QStringLiteral("\nПривет 受信"));
    const std::filesystem::path file = root.path() / "saved.txt";
    w->save_decoded(file);
    EXPECT_EQ(read_bytes(file), platform_lines(w->decoded->toPlainText().toStdString()));
    // Saving again replaces the file.
    w->decoded->append_text(QStringLiteral(" E"));
    w->save_decoded(file);
    EXPECT_EQ(read_bytes(file), platform_lines(w->decoded->toPlainText().toStdString()));

    const std::string transcript = root.transcripts();
    w->clear_text_action->trigger();
    EXPECT_TRUE(w->decoded->toPlainText().isEmpty());
    EXPECT_EQ(root.transcripts(), transcript);
    put_keyed_e(*w, n);
    drain(*w);
    EXPECT_EQ(pane_text(*w).trimmed(), QStringLiteral("E"));

    // A folder that is not there: the error names the file and nothing is written.
    EXPECT_THROW(w->save_decoded(root.path() / "missing" / "x.txt"), std::exception);
}

TEST(DecodePane, ContextMenuOffersSaveAndClear) {
    WindowRoot root;
    auto w = root.open();
    EXPECT_EQ(w->decoded->context_actions,
              (QList<QAction *>{w->save_text_action, w->clear_text_action}));
}

// Before the precise decoder finds a station the pane says it is listening, then that it
// learns the sender's speed; once it reads, the speed band shows the speed it measured.
TEST(DecodePane, SaysWhatTheDecoderDoesAndShowsTheMeasuredSpeed) {
    synth::Scene scene;
    scene.text = "VVV VVV CQ CQ DE SAQ SAQ = TEST TEST TEST = CQ CQ DE SAQ SAQ";
    scene.keying.wpm = 20.0;
    scene.snr_db = 15.0;
    const std::vector<float> signal = synth::render(scene).samples;

    WindowRoot root;
    auto w = root.open();
    w->change_language("en");
    w->tick();
    EXPECT_EQ(w->decoded->note(), QStringLiteral("listening…"));
    EXPECT_TRUE(w->measured_speed->text().isEmpty());
    EXPECT_EQ(w->speedtext->text(), QStringLiteral("12 WPM"));

    bool learned = false;
    QString measured;
    for (std::size_t n = 0; n < signal.size(); n += BLOCK_FRAMES) {
        const std::size_t length = std::min<std::size_t>(BLOCK_FRAMES, signal.size() - n);
        put_block(*w, std::span(signal).subspan(n, length));
        w->tick();
        learned = learned || w->decoded->note() == QStringLiteral("learning the sender's speed…");
        if (!w->measured_speed->text().isEmpty())
            measured = w->measured_speed->text();
    }
    EXPECT_TRUE(learned);
    EXPECT_TRUE(measured == QStringLiteral("measured 20 WPM") ||
                measured == QStringLiteral("measured 19 WPM") ||
                measured == QStringLiteral("measured 21 WPM"))
        << measured.toStdString();
    EXPECT_FALSE(pane_text(*w).isEmpty());

    // Without automatic speed the slider's speed is the one used: nothing measured is shown.
    w->auto_speed->setChecked(false);
    w->tick();
    EXPECT_TRUE(w->measured_speed->text().isEmpty());
}

} // namespace
} // namespace telmir::test
