// The window's audio streams against a real JACK server with the dummy back end: devices found
// by host API, signals played into and recorded from the program's ports by a second client.
#include "stream_fixture.hpp"

#include <cmath>
#include <iostream>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>

#include "telmir/audio/audio_library.hpp"
#include "telmir/core/platform/paths.hpp"

namespace telmir::test {
namespace {

const QString RX = QStringLiteral("RX / 48 kHz");
const QString HINT = QStringLiteral("\n設定からデバイスを選び直してください。");

std::unique_ptr<MainWindow> open_streaming(WindowRoot &root, const Settings &cfg) {
    root.write_settings(cfg);
    return root.open();
}

TEST(Streams, StartReachesReceivingAndFeedsTheInputQueue) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    JackProbe probe;
    w->start_audio();
    EXPECT_EQ(w->status->text(), RX);
    ASSERT_TRUE(w->input_stream && w->output_stream);
    EXPECT_TRUE(w->input_stream->active());
    EXPECT_EQ(w->input_stream->channels(), 1);
    EXPECT_EQ(w->output_stream->channels(), 2);
    // Users find the program's ports under its own name.
    EXPECT_EQ(probe.ports("^TELMIR:in_").size(), 1u);
    EXPECT_EQ(probe.ports("^TELMIR:out_").size(), 2u);

    ASSERT_TRUE(wait_for([&] { return w->q.size_approx() >= 3; }));
    AudioBlock block(BLOCK_FRAMES);
    ASSERT_TRUE(w->q.try_get(block));
    EXPECT_EQ(block.size(), BLOCK_FRAMES);
    EXPECT_EQ(w->dropped.load(), 0u);
    w->stop_audio();
    EXPECT_FALSE(w->input_stream || w->output_stream);
}

// Reconnect initialises the audio library again (its device lists made afresh) once every
// stream is closed, and receives again; while a stream is open the library stays as it is.
TEST(Streams, ReconnectInitialisesTheLibraryAgain) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    w->start_audio();
    EXPECT_FALSE(reinitialise_audio_library()) << "terminated under an open stream";
    w->stop_audio();
    if (!audio_streams_abandoned()) {
        EXPECT_TRUE(reinitialise_audio_library());
    }
    EXPECT_TRUE(jack_device());
    QTest::mouseClick(w->realtime, Qt::LeftButton);
    EXPECT_EQ(w->status->text(), RX);
    ASSERT_TRUE(w->input_stream && w->output_stream);
    w->q.clear();
    EXPECT_TRUE(wait_for([&] { return w->q.size_approx() >= 3; }));
}

// Without a chosen Audio OUT the monitor plays on the system's default output, as the input
// comes from the default input: a first start is heard.
TEST(Streams, WithoutAudioOutTheDefaultOutputPlays) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings(false));
    const std::optional<int> fallback = default_output_device();
    ASSERT_TRUE(fallback) << "the test server gives no default output";
    w->start_audio();
    EXPECT_EQ(w->status->text(), RX);
    EXPECT_TRUE(w->input_stream);
    ASSERT_TRUE(w->output_stream);
    EXPECT_TRUE(w->output_stream->active());
    w->play_output_test();
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QStringLiteral("出力確認音 / OUT 50%（受信ミュート中も鳴ります）"));
}

// A working input with a failing output ends with both streams stopped and the warning.
TEST(Streams, FailingOutputStopsBothStreams) {
    WindowRoot root;
    Settings cfg = jack_settings();
    cfg["output"] = 999;
    auto w = open_streaming(root, cfg);
    WarningCatcher warnings;
    w->start_audio();
    EXPECT_FALSE(w->input_stream || w->output_stream);
    EXPECT_EQ(w->status->text(), QStringLiteral("Audio接続エラー"));
    ASSERT_EQ(warnings.titles.size(), 1u);
    EXPECT_EQ(warnings.titles[0], QStringLiteral("Audioデバイス"));
    EXPECT_EQ(warnings.texts[0], QStringLiteral("Invalid device") + HINT);
}

// Stored values a user can reach by hand or by a changed device list.
TEST(Streams, BadStoredValuesEndInTheWarning) {
    struct Case {
        const char *what;
        Settings patch;
        QString text;
        bool hint = true;
    };
    const std::vector<Case> cases = {
        {"a device index that no longer exists", {{"input", 4711}}, "Invalid device"},
        // Already says what to do: no second line that says it again.
        {"no device at all", {{"input", -1}}, "音声入力デバイスを設定してください", false},
        {"a channel the device does not have", {{"channel", 2}}, "Invalid number of channels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WindowRoot root;
        Settings cfg = jack_settings();
        for (const auto &[key, value] : c.patch)
            cfg[key] = value;
        auto w = open_streaming(root, cfg);
        WarningCatcher warnings;
        w->start_audio();
        EXPECT_FALSE(w->input_stream || w->output_stream);
        EXPECT_EQ(w->status->text(), QStringLiteral("Audio接続エラー"));
        ASSERT_EQ(warnings.texts.size(), 1u);
        EXPECT_EQ(warnings.texts[0], c.hint ? c.text + HINT : c.text);
    }
}

// Values of a type the settings do not foresee read as their defaults.
TEST(Streams, StoredValuesOfTheWrongTypeReadAsDefaults) {
    WindowRoot root;
    Settings cfg = jack_settings();
    cfg["channel"] = "right";
    cfg["volume"] = "loud";
    auto w = open_streaming(root, cfg);
    EXPECT_DOUBLE_EQ(w->out_gain.load(), 0.5);
    w->start_audio();
    EXPECT_EQ(w->status->text(), RX);
    EXPECT_EQ(w->input_stream->channels(), 1);
}

TEST(Streams, SecondChannelIsCopiedFromTheInput) {
    WindowRoot root;
    Settings cfg = jack_settings(false);
    cfg["channel"] = 1;
    auto w = open_streaming(root, cfg);
    JackProbe probe;
    w->start_audio();
    ASSERT_EQ(w->input_stream->channels(), 2);
    probe.connect("probe:out", input_port(probe, 1));
    const std::vector<float> ones(48000, 0.25f);
    probe.play(ones);
    AudioBlock block(BLOCK_FRAMES);
    ASSERT_TRUE(wait_for([&] {
        while (w->q.try_get(block)) {
            if (block.samples()[BLOCK_FRAMES / 2] == 0.25f)
                return true;
        }
        return false;
    }));
}

TEST(Streams, StopEmptiesOutputQueuesAndKeepsTheInput) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    w->start_audio();
    w->muted_out = true;
    ASSERT_TRUE(wait_for([&] { return w->q.size_approx() >= 2; }));
    put_tone_blocks(*w, 50); // joins the captured blocks: q is not full
    for (int i = 0; i < 60; ++i) {
        AudioBlock b(BLOCK_FRAMES);
        b.resize(BLOCK_FRAMES);
        w->outq.try_put(b);
    }
    AudioBlock chime(w->_chime.size());
    chime.assign(w->_chime);
    w->testq.try_put(chime);
    w->stop_audio();
    const std::size_t kept = w->q.size_approx();
    EXPECT_GE(kept, 52u);
    EXPECT_TRUE(w->outq.empty_approx());
    EXPECT_TRUE(w->testq.empty_approx());
    w->tick();
    EXPECT_EQ(w->q.size_approx(), kept - 32);
}

// Blocks that find q full are counted, shown on every tick, and the count survives restarts.
TEST(Streams, LostBlocksAreCountedAndKeptAcrossRestarts) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings(false));
    put_tone_blocks(*w, static_cast<int>(INPUT_QUEUE_BLOCKS) - 1);
    w->start_audio();
    ASSERT_TRUE(wait_for([&] { return w->dropped.load() >= 2; }));
    w->stop_audio();
    const std::uint64_t lost = w->dropped.load();
    w->tick();
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / audio overrun %1").arg(lost));
    while (!w->q.empty_approx())
        w->tick();
    w->start_audio();
    EXPECT_EQ(w->status->text(), RX);
    w->tick();
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / audio overrun %1").arg(w->dropped.load()));
    EXPECT_GE(w->dropped.load(), lost);
}

// The check sound reaches the output port at the volume while the monitor is muted; the
// monitor itself (a carrier played into the input) stays silent.
TEST(OutputCheck, PlaysAtTheVolumeWhileMuted) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    w->timer->start(TICK_MS);
    w->mute->setChecked(true);
    JackProbe probe;
    w->start_audio();
    probe.connect("probe:out", input_port(probe));
    probe.connect(output_port(probe, 1), "probe:in");
    probe.play(sine(CARRIER, 0.2, 48000 * 3));
    QTest::qWait(500);
    w->volume->setValue(40);
    probe.record();
    w->play_output_test();
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QStringLiteral("出力確認音 / OUT 40%（受信ミュート中も鳴ります）"));
    QTest::qWait(800);
    const std::vector<float> out = probe.recorded();
    const std::vector<float> chime = chime_at(*w, 0.4);
    const std::size_t at = find_exact(out, chime);
    ASSERT_NE(at, std::string::npos);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i < at || i >= at + chime.size()) {
            ASSERT_EQ(out[i], 0.0f) << "monitor audible at " << i;
        }
    }
    EXPECT_FALSE(w->preview_timer->isActive());
}

// A second press within the 240 ms of the sound starts it again from its beginning.
TEST(OutputCheck, SecondPressRestartsFromTheBeginning) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    JackProbe probe;
    w->start_audio();
    probe.connect(output_port(probe), "probe:in");
    probe.record();
    QTest::mouseClick(w->output_test, Qt::LeftButton);
    QTest::qWait(100);
    QTest::mouseClick(w->output_test, Qt::LeftButton);
    QTest::qWait(800);
    const std::vector<float> out = probe.recorded();
    const std::vector<float> chime = chime_at(*w, 0.5);
    // The first sound is cut at a buffer boundary, where the second begins in full.
    const std::size_t first = find_exact(out, std::span(chime).first(BLOCK_FRAMES));
    ASSERT_NE(first, std::string::npos);
    const std::size_t second = find_exact(out, chime, 1e-6f, first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(second - first, chime.size());
    EXPECT_EQ((second - first) % BLOCK_FRAMES, 0u);
    EXPECT_EQ(find_exact(out, std::span(chime).first(BLOCK_FRAMES), 1e-6f, second + 1),
              std::string::npos);
}

// Dragging the slider changes the gain at once and plays the sound once, on release.
TEST(OutputCheck, SliderDragPlaysExactlyOnceOnRelease) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    JackProbe probe;
    w->start_audio();
    probe.connect(output_port(probe), "probe:in");
    probe.record();
    w->volume->setSliderDown(true);
    for (int v : {55, 60, 65, 70}) {
        w->volume->setValue(v);
        EXPECT_DOUBLE_EQ(w->out_gain.load(), v / 100.0);
        QTest::qWait(40);
    }
    w->volume->setSliderDown(false); // sliderReleased
    QTest::qWait(900);
    const std::vector<float> out = probe.recorded();
    std::vector<float> head = chime_at(*w, 0.7);
    head.resize(BLOCK_FRAMES);
    const std::size_t at = find_exact(out, head);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(find_exact(out, head, 1e-6f, at + 1), std::string::npos) << "played twice";
    EXPECT_FALSE(w->preview_timer->isActive());
}

TEST(OutputCheck, VolumeZeroQueuesNothingAndSaysSoForFourSeconds) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    JackProbe probe;
    w->start_audio();
    probe.connect(output_port(probe), "probe:in");
    w->volume->setValue(0);
    probe.record();
    w->play_output_test();
    const QString said = QStringLiteral("OUT音量 0%（消音）");
    EXPECT_EQ(w->statusBar()->currentMessage(), said);
    QTest::qWait(3500);
    EXPECT_EQ(w->statusBar()->currentMessage(), said);
    EXPECT_TRUE(wait_for([&] { return w->statusBar()->currentMessage().isEmpty(); },
                         std::chrono::milliseconds(1500)));
    const std::vector<float> out = probe.recorded();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
}

// Output only: the check sound opens the output stream while no input runs.
TEST(OutputCheck, OpensTheOutputWhileStopped) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    w->play_output_test();
    EXPECT_FALSE(w->input_stream);
    ASSERT_TRUE(w->output_stream);
    EXPECT_TRUE(w->output_stream->active());
    w->play_output_test(); // reuses the running stream
    EXPECT_TRUE(w->output_stream->active());
}

// Keyed 17.2 kHz Morse played into the program's input by another program is decoded into the
// pane and the transcript, and the monitor tone reaches the output at the CW tone. The message
// is played twice: on a loaded machine (a sanitizer build, other jobs) the first pass can lose
// a block to a JACK xrun, which changes a letter; a receiver that works reads one pass whole.
TEST(EndToEnd, MorseFromAnotherClientIsDecodedAndHeard) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    JackProbe probe;
    w->timer->start(TICK_MS);
    w->start_audio();
    probe.connect(output_port(probe), "probe:in");
    probe.record();
    QProcess player;
    player.start(QStringLiteral("sndfile-jackplay"),
                 {QString::fromStdString("--autoconnect=" + input_port(probe)),
                  QStringLiteral("--loop=2"),
                  QString::fromStdString((resource_dir() / "assets" / "saq_demo.wav").string())});
    ASSERT_TRUE(player.waitForStarted());
    EXPECT_TRUE(
        wait_for([&] { return w->decoded->toPlainText().contains(QStringLiteral("VVV DE SAQ")); },
                 std::chrono::seconds(45)))
        << w->decoded->toPlainText().toStdString() << " (input blocks lost: " << w->audio.dropped
        << ")";
    EXPECT_TRUE(
        wait_for([&] { return root.transcripts().find("VVV DE SAQ") != std::string::npos; }));
    // Read: the rest of the second pass is not needed.
    player.kill();
    player.waitForFinished();
    const std::vector<float> out = probe.recorded();
    ASSERT_GT(out.size(), 48000u * 4);
    // A second in the middle of the recording, where the keying sounds.
    const std::span<const float> middle = std::span(out).subspan(48000 * 3, 48000);
    EXPECT_NEAR(peak_frequency(middle, 600.0, 800.0), 700.0, 3.0);
}

TEST(EndToEnd, RecordingAsInputIsDecodedAndHeard) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    JackProbe probe;
    w->timer->start(TICK_MS);
    w->start_audio();
    w->play_input_file(resource_dir() / "assets" / "saq_demo.wav", false);
    // The output stream was opened anew, under new port names.
    probe.connect(output_port(probe), "probe:in");
    probe.record();
    EXPECT_FALSE(w->input_stream);
    EXPECT_TRUE(w->output_stream);
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / 録音入力: saq_demo.wav"));
    EXPECT_TRUE(
        wait_for([&] { return w->decoded->toPlainText().contains(QStringLiteral("VVV DE SAQ")); },
                 std::chrono::seconds(30)))
        << w->decoded->toPlainText().toStdString();
    EXPECT_TRUE(
        wait_for([&] { return w->status->text() == QStringLiteral("録音入力 終了: saq_demo.wav"); },
                 std::chrono::seconds(20)));
    EXPECT_NE(root.transcripts().find("VVV DE SAQ"), std::string::npos);
    const std::vector<float> out = probe.recorded();
    ASSERT_GT(out.size(), 48000u * 4);
    EXPECT_NEAR(peak_frequency(std::span(out).subspan(48000 * 3, 48000), 600.0, 800.0), 700.0, 3.0);
    EXPECT_EQ(w->dropped.load(), 0u);
    // Back to the sound card.
    w->start_audio();
    EXPECT_FALSE(w->input_file);
    EXPECT_TRUE(w->input_stream);
    EXPECT_EQ(w->status->text(), RX);
}

// A key-down at the input reaches the output port and the envelope view. The delays are
// reported (test properties and the log), not judged: they depend on the server's period.
TEST(Latency, KeyDownReachesTheOutputAndTheEnvelopeView) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    JackProbe probe;
    w->timer->start(TICK_MS);
    w->start_audio();
    probe.connect("probe:out", input_port(probe));
    probe.connect(output_port(probe), "probe:in");
    probe.record();
    // Silence, then the carrier keyed down for a second: the silence lets the streams settle.
    std::vector<float> key = sine(CARRIER, 0.2, 48000 * 2);
    std::fill(key.begin(), key.begin() + 48000, 0.0f);
    probe.play(key);
    std::uint64_t envelope_us = 0;
    ASSERT_TRUE(wait_for(
        [&] {
            if (!w->envelopes.empty() && w->envelopes.values().back() > 0.1) {
                envelope_us = probe.now_us();
                return true;
            }
            return false;
        },
        std::chrono::seconds(10)));
    std::vector<float> out;
    std::size_t onset = 0;
    const bool heard_at_all = wait_for([&] {
        out = probe.recorded();
        onset = 0;
        while (onset < out.size() && std::fabs(out[onset]) < 0.01f)
            ++onset;
        return onset < out.size();
    });
    ASSERT_TRUE(heard_at_all) << "the key-down never reached the output";
    const std::uint32_t key_down = probe.play_started_frame() + 48000;
    const std::uint32_t heard = probe.record_started_frame() + static_cast<std::uint32_t>(onset);
    ASSERT_GT(heard, key_down);
    const double output_ms = (heard - key_down) / 48.0;
    const double envelope_ms =
        static_cast<double>(envelope_us - probe.frame_to_us(key_down)) / 1000.0;
    RecordProperty("output_latency_ms", std::to_string(output_ms));
    RecordProperty("envelope_latency_ms", std::to_string(envelope_ms));
    std::cout << "key-down to output: " << output_ms << " ms, to the envelope view: " << envelope_ms
              << " ms\n";
}

TEST(EndToEnd, RecordingItCannotReadIsRefusedAndReceptionGoesOn) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    w->start_audio();
    WarningCatcher warnings;
    const auto file =
        std::filesystem::path(TELMIR_FIXTURES) / "recordings" / "faulty" / "rate_6000.wav";
    w->play_input_file(file, true);
    ASSERT_EQ(warnings.texts.size(), 1u);
    EXPECT_EQ(warnings.titles[0], QStringLiteral("WAV読み込み"));
    EXPECT_EQ(warnings.texts[0],
              QString::fromStdString(file.string()) +
                  QStringLiteral(": 標本化レート 6000 Hz には対応していません（8～384 kHz）。"));
    EXPECT_TRUE(w->input_stream && w->input_stream->active());
    EXPECT_EQ(w->status->text(), RX);
}

} // namespace
} // namespace telmir::test
