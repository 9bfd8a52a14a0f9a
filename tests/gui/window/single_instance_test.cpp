// Two receivers started on one data folder, as the program starts them: the second brings the
// first one's window forward and ends with 0, so the daily transcript is written by one process
// and its lines stay whole. Each receiver decodes a keyed letter of its own (the first "E", the
// second "T") into the transcript as long as it runs.
//
// This program is both sides: started with --receiver it is a receiver under test.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "main_window_fixture.hpp"
#include "telmir/gui/common/single_instance.hpp"
#include "telmir/gui/common/termination_close.hpp"

namespace telmir::test {
namespace {

namespace fs = std::filesystem;

constexpr int PATIENCE_MS = 120000; // a sanitizer build starts slowly

void say(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// One letter at 12 WPM, over and over: a dot ("E") or a dash ("T") between gaps.
std::vector<std::vector<float>> keyed_letter(bool dash) {
    std::vector<std::vector<float>> blocks;
    std::size_t n = 0;
    const auto keyed = [&](bool on, int count) {
        for (int b = 0; b < count; ++b, n += BLOCK_FRAMES)
            blocks.push_back(sine(CARRIER, on ? 0.2 : 0.0, BLOCK_FRAMES, n));
    };
    keyed(false, 10);
    keyed(true, dash ? 9 : 3);
    keyed(false, 20);
    return blocks;
}

int run_receiver(char **argv) {
    const fs::path root = argv[2];
    const bool second = std::string(argv[3]) == "T";
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    SingleInstance instance(root);
    if (!instance.primary()) {
        say(instance.raise_running() ? "second: raised the first" : "second: no answer");
        return 0;
    }
    MainWindow window(root, false);
    close_on_termination_request(window);
    instance.serve(window);
    QObject::connect(&instance, &SingleInstance::raiseRequested, [] { say("raised"); });
    window.show();
    const std::vector<std::vector<float>> letter = keyed_letter(second);
    std::size_t next = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, &window, [&] {
        for (int b = 0; b < 3; ++b, next = (next + 1) % letter.size()) {
            AudioBlock block(BLOCK_FRAMES);
            block.assign(letter[next]);
            window.q.try_put(block);
        }
        window.tick();
    });
    feed.start(TICK_MS);
    QTimer::singleShot(0, [] { say("ready"); });
    return QApplication::exec();
}

// A receiver of this program, started on `root` keying `letter`.
class Receiver {
public:
    Receiver(const fs::path &root, const char *letter) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--receiver"), QString::fromStdString(root.string()),
                        QString::fromLatin1(letter)});
    }
    ~Receiver() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    // The next line the receiver writes, or empty when none comes in time.
    std::string line() {
        while (!_process.canReadLine()) {
            if (!_process.waitForReadyRead(PATIENCE_MS))
                return {};
        }
        return _process.readLine().trimmed().toStdString();
    }
    // Its exit code once it has ended normally; -1 otherwise.
    int end() {
        if (!_process.waitForFinished(PATIENCE_MS) || _process.exitStatus() != QProcess::NormalExit)
            return -1;
        return _process.exitCode();
    }
    void terminate() { _process.terminate(); } // SIGTERM

private:
    QProcess _process;
};

TEST(SingleInstance, ASecondStartRaisesTheFirstAndLeavesOneTranscriptWithWholeLines) {
    WindowRoot root;
    root.write_settings(
        Settings{{"mute_default_off_applied", true}, {"decoder", "standard"}, {"auto", false}});
    Receiver first(root.path(), "E");
    ASSERT_EQ(first.line(), "ready");
    {
        Receiver second(root.path(), "T");
        EXPECT_EQ(second.line(), "second: raised the first");
        EXPECT_EQ(second.end(), 0);
    }
    EXPECT_EQ(first.line(), "raised");
    // Text goes on arriving from the first for a while.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root.transcripts().find("E E E") != std::string::npos; }, PATIENCE_MS));
    first.terminate();
    EXPECT_EQ(first.end(), 0);

    const std::string transcript = root.transcripts();
    // Lines after the day's header: a transmission's stamp, or the first receiver's letters
    // (the second one's "T" nowhere).
    std::size_t at = transcript.find('\n');
    while (at != std::string::npos && at + 1 < transcript.size()) {
        const std::size_t end = transcript.find('\n', at + 1);
        const std::string text = transcript.substr(at + 1, end - at - 1);
        EXPECT_TRUE(text.empty() || text.starts_with('[') ||
                    text.find_first_not_of("E \r") == std::string::npos)
            << "a broken line: " << text << " in " << transcript;
        at = end;
    }
}

// The lock of a receiver that ended without letting go (killed) is taken over.
TEST(SingleInstance, ALockLeftByAnEndedReceiverIsTakenOver) {
    WindowRoot root;
    root.write_settings(Settings{{"mute_default_off_applied", true}});
    {
        Receiver killed(root.path(), "E");
        ASSERT_EQ(killed.line(), "ready");
    } // killed here
    Receiver next(root.path(), "E");
    EXPECT_EQ(next.line(), "ready");
}

} // namespace
} // namespace telmir::test

int main(int argc, char **argv) {
    if (argc > 3 && std::string(argv[1]) == "--receiver")
        return telmir::test::run_receiver(argv);
    // Offscreen unless told otherwise, also when ctest lists the tests outside their environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // for QProcess and the waits
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
