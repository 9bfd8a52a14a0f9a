// A device that vanishes while streaming, and an output device without outputs, on a JACK server
// of this test's own (2 capture, no playback channels), which the test stops under the program.
#include "stream_fixture.hpp"

#include <cstdlib>

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

namespace telmir::test {
namespace {

const QString HINT = QStringLiteral("\n設定からデバイスを選び直してください。");

int server(const char *action) {
    const char *name = std::getenv("JACK_DEFAULT_SERVER");
    const std::string command =
        std::string(JACK_SERVER_SCRIPT) + " " + action + " " + name + " " + LOSS_PID_FILE + " 2 0";
    return std::system(command.c_str());
}

TEST(DeviceLoss, OutputWithoutChannelsThenTheServerGoesAway) {
    ASSERT_EQ(server("start"), 0);
    WindowRoot root;
    root.write_settings(jack_settings());
    auto w = root.open();
    {
        WarningCatcher warnings;
        w->start_audio();
        EXPECT_FALSE(w->input_stream || w->output_stream);
        EXPECT_EQ(w->status->text(), QStringLiteral("Audio接続エラー"));
        ASSERT_EQ(warnings.texts.size(), 1u);
        EXPECT_EQ(warnings.texts[0],
                  QStringLiteral("選択したデバイスに音声出力がありません。") + HINT);
    }
    w->play_output_test();
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QStringLiteral("出力テスト不可: 選択したデバイスに音声出力がありません。"));

    w->cfg["output"] = nullptr;
    w->start_audio();
    ASSERT_EQ(w->status->text(), QStringLiteral("RX / 48 kHz"));
    ASSERT_TRUE(wait_for([&] { return !w->q.empty_approx(); }));

    ASSERT_EQ(server("stop"), 0);
    // Noticed by the stream watch and given up without waiting on the dead server for ever.
    EXPECT_TRUE(wait_for([&] { return !w->input_stream; }, std::chrono::seconds(15)));
    EXPECT_EQ(w->status->text(), QStringLiteral("Audio接続エラー"));
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QStringLiteral("Audioデバイスとの接続が切れました"));

    // Reconnecting to the vanished server fails with the warning instead of hanging.
    {
        WarningCatcher warnings;
        QTest::mouseClick(w->realtime, Qt::LeftButton);
        EXPECT_FALSE(w->input_stream);
        EXPECT_EQ(w->status->text(), QStringLiteral("Audio接続エラー"));
        EXPECT_EQ(warnings.texts.size(), 1u);
    }

    // The server started again: Reconnect receives from it, without restarting the program.
    ASSERT_EQ(server("start"), 0);
    WarningCatcher warnings;
    QTest::mouseClick(w->realtime, Qt::LeftButton);
    EXPECT_TRUE(warnings.texts.empty()) << warnings.texts.front().toStdString();
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / 48 kHz"));
    ASSERT_TRUE(w->input_stream);
    EXPECT_TRUE(w->input_stream->active());
    w->q.clear();
    EXPECT_TRUE(wait_for([&] { return w->q.size_approx() >= 3; }));
    AudioBlock block(BLOCK_FRAMES);
    ASSERT_TRUE(w->q.try_get(block));
    EXPECT_EQ(block.size(), BLOCK_FRAMES);
    // Its ports are the program's, under its own name.
    EXPECT_EQ(JackProbe().ports("^TELMIR:in_").size(), 1u);

    // Stopped once more, it is noticed and given up again.
    ASSERT_EQ(server("stop"), 0);
    EXPECT_TRUE(wait_for([&] { return !w->input_stream; }, std::chrono::seconds(15)));
    EXPECT_TRUE(w->close());
}

} // namespace
} // namespace telmir::test
