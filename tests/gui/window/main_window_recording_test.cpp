// Recording the raw input, re-analysis of recordings and closing while recording.
#include "main_window_fixture.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

#include <fmt/format.h>

#include "telmir/core/io/recording_reader.hpp"
#include "tests/support/test_files.hpp"
#include "tools/synth/score.hpp"
#include "tools/synth/synth.hpp"

namespace telmir::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

std::filesystem::path wav_fixture(const char *name) {
    return std::filesystem::path(TELMIR_FIXTURES) / "wav" / name;
}

std::filesystem::path recordings_fixture(const char *name) {
    return std::filesystem::path(TELMIR_FIXTURES) / "recordings" / name;
}

// All first-channel samples of a WAV file, through the program's own reader.
std::vector<float> read_wav(const std::filesystem::path &path) {
    RecordingReader reader(path);
    std::vector<float> all(static_cast<std::size_t>(reader.frames()));
    EXPECT_EQ(reader.read(all), all.size());
    return all;
}

// Records through the program's own recorder (under a root of its own) and moves the file to
// `path`; `write` gets the recorder.
template <class F> void record_file(const std::filesystem::path &path, F write) {
    const auto scratch = path.parent_path() / "recorder-root";
    std::filesystem::create_directories(scratch);
    Recorder recorder(scratch);
    write(recorder);
    recorder.close();
    std::filesystem::rename(recorder.path(), path);
    std::filesystem::remove_all(scratch);
}

// What the pane and the transcript receive for one re-analysis.
QString analysis_text(const QString &heading, const QString &text) {
    return QStringLiteral("\n") + heading + QStringLiteral("\n") + text + QStringLiteral("\n");
}

// The text of the day's transcript after its date line.
std::string transcript_body(const WindowRoot &root) {
    const std::string all = root.transcripts();
    const std::size_t header_end = all.find("]\n");
    return header_end == std::string::npos ? all : all.substr(header_end + 2);
}

TEST(Recording, TwoPressesGiveAValidWavOfTheBlocksBetween) {
    WindowRoot root;
    auto w = root.open();
    QTest::mouseClick(w->rec, Qt::LeftButton);
    ASSERT_TRUE(w->recorder);
    EXPECT_EQ(w->rec->text(), QStringLiteral("■ STOP"));
    const std::filesystem::path wav = w->recorder->path();
    const auto tone = sine(CARRIER, 0.25, 5000);
    put_block(*w, tone);
    put_block(*w, tone);
    w->tick();
    QTest::mouseClick(w->rec, Qt::LeftButton);
    EXPECT_EQ(w->rec->text(), QStringLiteral("● REC"));
    put_block(*w, tone); // after the stop: not recorded
    w->tick();
    const std::vector<float> stored = read_wav(wav);
    ASSERT_EQ(stored.size(), 10000u);
    for (std::size_t i = 0; i < stored.size(); ++i)
        ASSERT_NEAR(stored[i], tone[i % 5000], 1.0 / 32768) << i;
}

TEST(Recording, ClosingTheWindowFinishesTheFileAndSavesWithoutAQuestion) {
    WindowRoot root;
    auto w = root.open();
    w->toggle_record();
    const std::filesystem::path wav = w->recorder->path();
    put_tone_blocks(*w, 3);
    w->tick();
    w->speed->setValue(17);
    EXPECT_TRUE(w->close()); // a question box would block here
    EXPECT_FALSE(w->recorder);
    EXPECT_EQ(read_wav(wav).size(), 3u * 2048);
    EXPECT_EQ(root.saved().at("wpm"), 17);
}

TEST(Recording, AFileThatCannotBeCreatedWarnsAndStaysOff) {
    WindowRoot root;
    auto w = root.open();
    w->change_language("en");
    std::filesystem::remove_all(root.path() / "recdata");
    std::ofstream(root.path() / "recdata") << "not a folder";
    when_modal<QMessageBox>([](QMessageBox &box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Recording"));
        EXPECT_FALSE(box.text().isEmpty());
        box.accept();
    });
    w->toggle_record();
    EXPECT_FALSE(w->recorder);
    EXPECT_EQ(w->rec->text(), QStringLiteral("● REC"));
}

// Lowers the largest file this process may write, for the scope's lifetime.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_before);
        _handler = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of the process
        rlimit lowered = _before;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_before);
        std::signal(SIGXFSZ, _handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit _before{};
    void (*_handler)(int) = nullptr;
};

// The disk fills while recording: the file keeps a valid header for what reached it, the
// recording stops with one warning, and reception goes on.
TEST(Recording, WriteFailureStopsWithAReadableFileAndOneWarning) {
    WindowRoot root;
    auto w = root.open();
    w->toggle_record();
    ASSERT_TRUE(w->recorder);
    const std::filesystem::path wav = w->recorder->path();
    int warnings = 0;
    {
        const FileSizeLimit limit(44 + 20 * 2048 * 2 + 1000);
        for (int b = 0; b < 40; ++b) {
            put_tone_blocks(*w, 1, CARRIER, 0.1, static_cast<std::size_t>(b) * 2048);
            w->tick();
        }
        EXPECT_FALSE(w->recorder);
        EXPECT_EQ(w->rec->text(), QStringLiteral("● REC"));
    }
    when_modal<QMessageBox>([&warnings](QMessageBox &box) {
        ++warnings;
        EXPECT_EQ(box.windowTitle(), QStringLiteral("録音"));
        box.accept();
    });
    QTest::qWait(100);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(w->proc.sample_index(), 40 * 2048) << "reception went on";
    const std::vector<float> stored = read_wav(wav);
    EXPECT_GE(stored.size(), 19u * 2048);
    EXPECT_LE(stored.size(), 20u * 2048 + 500);
    EXPECT_EQ(std::filesystem::file_size(wav), 44 + stored.size() * 2);
}

// A window with the standard decoder at a fixed 15 WPM, which reads the keyed fixture.
std::unique_ptr<MainWindow> standard_at_15(const WindowRoot &root) {
    root.write_settings(Settings{{"decoder", "standard"}, {"wpm", 15}, {"auto", false}});
    return root.open();
}

TEST(Reanalysis, StereoFileIsDecodedFromItsLeftChannelUnderAHeading) {
    WindowRoot root;
    auto w = standard_at_15(root);
    ASSERT_FALSE(w->auto_speed->isChecked());
    w->analyse_wav(wav_fixture("keyed_test_stereo.wav"));
    const QString expected =
        analysis_text(QStringLiteral("[WAV再解析: keyed_test_stereo.wav]"), QStringLiteral("TEST"));
    EXPECT_EQ(w->decoded->toPlainText(), expected);
    EXPECT_EQ(transcript_body(root), expected.toStdString());
}

TEST(Reanalysis, FileWithoutFramesGivesTheHeadingAlone) {
    WindowRoot root;
    auto w = root.open();
    w->decoded->setPlainText(QStringLiteral("live"));
    w->analyse_wav(wav_fixture("zero_frames.wav"));
    EXPECT_EQ(w->decoded->toPlainText(),
              QStringLiteral("live\n\n[WAV再解析: zero_frames.wav]\n\n"));
    EXPECT_EQ(transcript_body(root), "\n[WAV再解析: zero_frames.wav]\n\n");
}

TEST(Reanalysis, BracesInTheNameAreShownAsTheyAre) {
    WindowRoot root;
    auto w = standard_at_15(root);
    w->change_language("en");
    const auto named = root.path() / "{name} {0}.wav";
    std::filesystem::copy_file(wav_fixture("keyed_test_stereo.wav"), named);
    w->analyse_wav(named);
    EXPECT_EQ(
        w->decoded->toPlainText(),
        analysis_text(QStringLiteral("[WAV re-analysis: {name} {0}.wav]"), QStringLiteral("TEST")));
}

// What the reader cannot decode is said in the window's language, naming what was found.
TEST(Reanalysis, UnreadableFilesAreRefusedWithTheTranslatedReason) {
    struct Case {
        const char *language;
        std::filesystem::path file;
        QString text; // empty: the system's own text, whatever it says
    };
    const auto named = [](const std::filesystem::path &path, const char *text) {
        return QString::fromStdString(path.string()) + QString::fromUtf8(text);
    };
    const auto rate = recordings_fixture("faulty/rate_6000.wav");
    const auto ac3 = recordings_fixture("faulty/ac3.wav");
    const auto flac = recordings_fixture("faulty/corrupt.flac");
    const auto text = wav_fixture("not_a_wav.wav");
    const Case cases[] = {
        {"en", rate, named(rate, ": a sample rate of 6000 Hz is not supported (8 to 384 kHz are)")},
        {"ja", rate, named(rate, ": 標本化レート 6000 Hz には対応していません（8～384 kHz）。")},
        {"ru", ac3, named(ac3, ": WAV with codec 0x2000 (AC-3) не поддерживается")},
        {"en", flac, named(flac, ": cannot read the file: FLAC: flac decoder lost sync.")},
        {"en", text,
         named(text, ": not a recording TELMIR can read (it reads WAV, FLAC, Ogg Vorbis and "
                     "Opus, MP3 and the like)")},
        {"en", wav_fixture("missing.wav"), {}},
    };
    WindowRoot root;
    auto w = root.open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.string() + " " + c.language);
        w->change_language(c.language);
        bool warned = false;
        when_modal<QMessageBox>([&](QMessageBox &box) {
            warned = true;
            EXPECT_EQ(box.windowTitle(), w->tr_text("WAV読み込み"));
            if (!c.text.isEmpty())
                EXPECT_EQ(box.text(), c.text);
            else
                EXPECT_FALSE(box.text().isEmpty());
            box.accept();
        });
        w->analyse_wav(c.file);
        EXPECT_TRUE(warned);
        EXPECT_TRUE(w->decoded->toPlainText().isEmpty());
    }
}

// A recording cut short is decoded as far as it goes, under a heading that says it is not the
// whole recording, in the pane and the transcript alike.
TEST(Reanalysis, ACutRecordingIsDecodedUnderAHeadingThatSaysSo) {
    WindowRoot root;
    auto w = standard_at_15(root);
    const auto cut = root.path() / "cut.wav";
    std::filesystem::copy_file(wav_fixture("keyed_test_stereo.wav"), cut);
    std::filesystem::resize_file(cut, 44 + 60000 * 4); // "TE" of "TEST"
    w->analyse_wav(cut);
    const QString expected = analysis_text(
        QStringLiteral("[WAV再解析: cut.wav（途中で切れた録音）]"), QStringLiteral("TE"));
    EXPECT_EQ(w->decoded->toPlainText(), expected);
    EXPECT_EQ(transcript_body(root), expected.toStdString());
    EXPECT_TRUE(w->statusBar()->currentMessage().contains(QStringLiteral("途中で切れています")))
        << w->statusBar()->currentMessage().toStdString();
}

// A link under the day's transcript name is moved aside, never written through, and the status
// bar says so once.
TEST(Reanalysis, ALinkUnderTheTranscriptsNameIsMovedAsideAndSaidOnce) {
    WindowRoot root;
    auto w = root.open();
    const std::string name = timestamp().substr(0, 8) + "_ALL.txt";
    const auto decoy = root.path() / "decoy.txt";
    std::ofstream(decoy) << "system file\n";
    std::filesystem::create_symlink(decoy, root.path() / "masterdata" / name);
    w->analyse_wav(wav_fixture("zero_frames.wav"));
    EXPECT_EQ(test::read_bytes(decoy), "system file\n");
    const std::string written = test::read_bytes(root.path() / "masterdata" / name);
    EXPECT_TRUE(written.ends_with("]\n\n[WAV再解析: zero_frames.wav]\n\n")) << written;
    EXPECT_TRUE(w->statusBar()->currentMessage().contains(
        QString::fromStdString("masterdata/" + name + ".moved")))
        << w->statusBar()->currentMessage().toStdString();
    w->statusBar()->clearMessage();
    w->analyse_wav(wav_fixture("zero_frames.wav"));
    EXPECT_TRUE(w->statusBar()->currentMessage().isEmpty()) << "said once";
}

// A FIFO or a device given as the recording is refused at once with a text that says what it
// is; the window never waits on it.
TEST(Reanalysis, SpecialFilesAreRefusedAtOnce) {
    WindowRoot root;
    auto w = root.open();
    w->change_language("en");
    const auto fifo = root.path() / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path &path : {fifo, std::filesystem::path("/dev/zero")}) {
        const QString expected =
            QString::fromStdString(path.string()) +
            QStringLiteral(": not a regular file (a FIFO, device or socket), not a WAV file");
        for (const bool played : {false, true}) {
            QString shown;
            when_modal<QMessageBox>([&](QMessageBox &box) {
                shown = box.text();
                box.accept();
            });
            if (played)
                w->play_input_file(path, true);
            else
                w->analyse_wav(path);
            EXPECT_EQ(shown, expected) << path << (played ? " played" : " analysed");
        }
        EXPECT_FALSE(w->input_file) << path;
    }
}

// A recording played as input that is cut short ends with its own status, never with the
// normal end.
TEST(PlayedInput, ACutRecordingEndsWithAStatusThatSaysSo) {
    WindowRoot root;
    auto w = root.open();
    const auto cut = root.path() / "cut.wav";
    std::filesystem::copy_file(wav_fixture("keyed_test_stereo.wav"), cut);
    std::filesystem::resize_file(cut, 44 + 4800 * 4);
    w->play_input_file(cut, false);
    ASSERT_TRUE(w->input_file);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w->status->text() == QStringLiteral("録音入力 中断: cut.wav"); }, 20000))
        << w->status->text().toStdString();
    EXPECT_TRUE(w->statusBar()->currentMessage().contains(QStringLiteral("途中で切れています")));
}

// A looping recording replaced by a FIFO ends at the loop point with a status that says why,
// and the window closes without waiting on the player.
TEST(PlayedInput, AFileReplacedByAFifoEndsTheLoopAndTheWindowCloses) {
    WindowRoot root;
    auto w = root.open();
    const auto file = root.path() / "loop.wav";
    const auto fifo = root.path() / "fifo";
    std::filesystem::copy_file(wav_fixture("three_channels.wav"), file);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    w->play_input_file(file, true);
    std::filesystem::rename(fifo, file);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w->status->text() == QStringLiteral("録音入力 中断: loop.wav"); }, 20000))
        << w->status->text().toStdString();
    w->close();
}

// A recording played as input after another input is decoded afresh, on a line of its own:
// the decoder went on with the character the first input had left half read, and the two
// texts ran together.
TEST(PlayedInput, ANewInputIsDecodedAfreshOnALineOfItsOwn) {
    WindowRoot root;
    auto w = standard_at_15(root);
    // The keyed fixture live, cut in its third letter.
    const std::vector<float> samples = read_wav(wav_fixture("keyed_test_stereo.wav"));
    const std::size_t cut = samples.size() * 3 / 5;
    for (std::size_t n = 0; n < cut; n += BLOCK_FRAMES)
        put_block(*w, std::span(samples).subspan(n, std::min(BLOCK_FRAMES, cut - n)));
    drain(*w);
    const QString before = w->decoded->toPlainText();
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(before.contains(QStringLiteral("TEST"))) << before.toStdString();
    w->play_input_file(wav_fixture("keyed_test_stereo.wav"), false);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            w->tick();
            return w->status->text() == QStringLiteral("録音入力 終了: keyed_test_stereo.wav");
        },
        20000))
        << w->status->text().toStdString();
    // Run together, "TE" and "TEST" read "TEUEST".
    EXPECT_EQ(w->decoded->toPlainText().toStdString(), before.toStdString() + "\nTEST");
}

// A recording at another rate and in another container decodes like its 48 kHz original: the
// keyed fixture's first channel as a 44.1 kHz FLAC file.
TEST(Reanalysis, DecodesAnyFormatAndRate) {
    WindowRoot root;
    auto w = standard_at_15(root);
    w->change_language("en");
    w->analyse_wav(recordings_fixture("keyed_test_44100.flac"));
    EXPECT_EQ(w->decoded->toPlainText(),
              analysis_text(QStringLiteral("[WAV re-analysis: keyed_test_44100.flac]"),
                            QStringLiteral("TEST")));
}

// The re-analysis has a chain of its own: the live one is where it was, and the noise level
// of the monitor plays no part.
TEST(Reanalysis, LeavesTheLiveChainAsItWas) {
    WindowRoot root;
    auto w = standard_at_15(root);
    w->nr->setCurrentIndex(3);
    put_tone_blocks(*w, 3);
    w->tick();
    const MorseDecoder before = *w->pipeline.morse_decoder();
    const auto sample_index = w->proc.sample_index();
    w->analyse_wav(wav_fixture("keyed_test_stereo.wav"));
    EXPECT_TRUE(w->decoded->toPlainText().contains(QStringLiteral("\nTEST\n")));
    const MorseDecoder &after = *w->pipeline.morse_decoder();
    EXPECT_EQ(after.elapsed(), before.elapsed());
    EXPECT_EQ(after.active(), before.active());
    EXPECT_EQ(after.peak(), before.peak());
    EXPECT_EQ(w->proc.sample_index(), sample_index);
}

// What the window records of a keyed signal decodes again to its text.
TEST(Reanalysis, ARecordingOfTheProgramDecodesToTheTextItCarried) {
    WindowRoot root;
    auto w = root.open();
    synth::Scene scene;
    scene.text = "VVV DE SAQ";
    scene.keying.wpm = 14.0;
    scene.snr_db = 15.0;
    const std::vector<float> signal = synth::render(scene).samples;
    w->toggle_record();
    const std::filesystem::path recording = w->recorder->path();
    for (std::size_t n = 0; n < signal.size(); n += BLOCK_FRAMES) {
        put_block(*w, std::span(signal).subspan(n, std::min(BLOCK_FRAMES, signal.size() - n)));
        if (w->q.size_approx() >= 30)
            w->tick();
    }
    drain(*w);
    w->toggle_record();
    const QString live = w->decoded->toPlainText();
    w->decoded->clear();
    w->analyse_wav(recording);
    const QString heading = QStringLiteral("[WAV再解析: %1]")
                                .arg(QString::fromStdString(recording.filename().string()));
    const QString shown = w->decoded->toPlainText();
    ASSERT_TRUE(shown.startsWith(QStringLiteral("\n") + heading + QStringLiteral("\n")))
        << shown.toStdString();
    EXPECT_EQ(shown.mid(heading.size() + 2).trimmed(), QStringLiteral("VVV DE SAQ"))
        << "live: " << live.toStdString();
}

// Resident memory of this process now, in bytes.
std::int64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// A keyed recording written at real-time pace: "CQ DE SAQ" at 14 WPM, `snr_db` in the band.
std::vector<float> keyed_signal(double snr_db, double min_s = 0.0) {
    synth::Scene scene;
    scene.text = "CQ DE SAQ";
    scene.keying.wpm = 14.0;
    scene.snr_db = snr_db;
    scene.min_duration_s = min_s;
    return synth::render(scene).samples;
}

// What telmir-decode prints for `path` with `options`, without the line break it ends with.
QString telmir_decode(QStringList options, const std::filesystem::path &path) {
    QProcess tool;
    options.append(QString::fromStdString(path.string()));
    tool.start(QStringLiteral(TELMIR_DECODE_TOOL), options);
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QString printed = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(printed.endsWith(QLatin1Char('\n')));
    printed.chop(1);
    return printed;
}

// The window's text for a file is telmir-decode's with the same settings, for both decoders
// and settings away from the defaults.
TEST(Reanalysis, GivesTelmirDecodesTextWithTheWindowsSettings) {
    WindowRoot root;
    const auto path = root.path() / "keyed.wav";
    synth::Scene scene;
    scene.text = "VVV DE SAQ";
    scene.keying.wpm = 16.0;
    scene.carrier_hz = 17230.0;
    scene.snr_db = 8.0;
    const std::vector<float> samples = synth::render(scene).samples;
    record_file(path, [&](Recorder &recorder) { recorder.write(samples); });
    for (const char *kind : {"standard", "precise"}) {
        SCOPED_TRACE(kind);
        root.write_settings(Settings{{"decoder", kind},
                                     {"carrier", 17230},
                                     {"bandwidth", 100},
                                     {"tone", 650},
                                     {"gain", 130},
                                     {"wpm", 16},
                                     {"auto", false},
                                     {"nr", 2}});
        auto w = root.open();
        w->analyse_wav(path);
        const QString printed = telmir_decode(
            {QStringLiteral("--decoder"), QString::fromLatin1(kind), QStringLiteral("--carrier"),
             QStringLiteral("17230"), QStringLiteral("--bandwidth"), QStringLiteral("100"),
             QStringLiteral("--tone"), QStringLiteral("650"), QStringLiteral("--gain"),
             QStringLiteral("130"), QStringLiteral("--wpm"), QStringLiteral("16"),
             QStringLiteral("--no-auto")},
            path);
        EXPECT_FALSE(printed.isEmpty());
        EXPECT_EQ(w->decoded->toPlainText(),
                  analysis_text(QStringLiteral("[WAV再解析: keyed.wav]"), printed));
        w->close();
    }
}

// Feeds a recording's samples to the window as live input, in live blocks, and returns what the
// pane shows once the input has ended (the text held back at the end included, as when a
// recording played as input ends).
std::string received_live(MainWindow &w, const std::vector<float> &samples) {
    for (std::size_t n = 0; n < samples.size(); n += BLOCK_FRAMES) {
        put_block(w, std::span(samples).subspan(n, std::min(BLOCK_FRAMES, samples.size() - n)));
        if (w.q.size_approx() >= 30)
            w.tick();
    }
    drain(w);
    return pane_text(w).toStdString() + w.pipeline.finish();
}

// The text of the one re-analysis the pane shows, without its heading.
std::string reanalysed(MainWindow &w, const std::filesystem::path &path) {
    w.decoded->clear();
    w.analyse_wav(path);
    const QString shown = w.decoded->toPlainText();
    const QString heading =
        QStringLiteral("\n[WAV再解析: %1]\n").arg(QString::fromStdString(path.filename().string()));
    EXPECT_TRUE(shown.startsWith(heading)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QLatin1Char('\n')));
    return shown.mid(heading.size()).chopped(1).toStdString();
}

// Recordings of a keyed carrier under atmospherics, read with the blanker (NB) on: live in the
// window, re-analysed and by telmir-decode --nb they take one road and give one text, for both
// decoders. On each the blanker changes the text, so a path that left it out would show; the
// character error rates with and without it are recorded.
TEST(Reanalysis, BlankedTextIsTheSameLiveReanalysedAndFromTelmirDecode) {
    struct Case {
        const char *decoder;
        double snr_db;
        double atmospherics_per_s;
        std::uint64_t seed;
    };
    const Case cases[] = {{"standard", 20.0, 20.0, 28}, {"precise", -3.0, 8.0, 27}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.decoder);
        WindowRoot root;
        const auto path = root.path() / "sferics.wav";
        synth::Scene scene;
        scene.text = "VVV VVV CQ CQ DE SAQ SAQ = TEST TEST = CQ DE SAQ";
        scene.keying.wpm = 14.0;
        scene.snr_db = c.snr_db;
        scene.atmospherics_per_s = c.atmospherics_per_s;
        scene.tail_s = 4.0;
        scene.seed = c.seed;
        record_file(path,
                    [&](Recorder &recorder) { recorder.write(synth::render(scene).samples); });
        root.write_settings(Settings{{"decoder", c.decoder}, {"nb", true}});
        auto w = root.open();
        ASSERT_TRUE(w->blanker->isChecked());
        const std::string live = received_live(*w, read_wav(path));
        const std::string again = reanalysed(*w, path);
        const QString decoder = QString::fromLatin1(c.decoder);
        const std::string tool =
            telmir_decode({QStringLiteral("--decoder"), decoder, QStringLiteral("--nb")}, path)
                .toStdString();
        const std::string unblanked =
            telmir_decode({QStringLiteral("--decoder"), decoder}, path).toStdString();
        EXPECT_FALSE(live.empty());
        EXPECT_EQ(again, live);
        EXPECT_EQ(tool, live);
        EXPECT_NE(unblanked, live) << "the blanker changes nothing on this recording";
        const std::string sent = synth::normalise_text(scene.text);
        const auto cer = [&](const std::string &text) {
            return fmt::format("{:.1f} %", 100.0 *
                                               static_cast<double>(synth::edit_distance(
                                                   synth::normalise_text(text), sent)) /
                                               static_cast<double>(sent.size()));
        };
        RecordProperty(std::string(c.decoder) + "_cer_blanked", cer(live));
        RecordProperty(std::string(c.decoder) + "_cer_unblanked", cer(unblanked));
        w->close();
    }
}

// Feeds `signal` into the input queue at real-time pace, block by block, until the end or
// until stopped.
class LiveFeeder {
public:
    LiveFeeder(MainWindow &window, const std::vector<float> &signal)
        : _thread([this, &window, &signal] {
              AudioBlock block(BLOCK_FRAMES);
              auto next = std::chrono::steady_clock::now();
              for (std::size_t n = 0; n + BLOCK_FRAMES <= signal.size() && !_stop;
                   n += BLOCK_FRAMES) {
                  block.assign(std::span(signal).subspan(n, BLOCK_FRAMES));
                  if (!window.q.try_put(block))
                      ++window.dropped;
                  ++_blocks;
                  next += std::chrono::microseconds(BLOCK_FRAMES * 1000000LL / RATE);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~LiveFeeder() {
        _stop = true;
        _thread.join();
    }
    LiveFeeder(const LiveFeeder &) = delete;
    LiveFeeder &operator=(const LiveFeeder &) = delete;
    int blocks() const { return _blocks; }

private:
    std::atomic<bool> _stop = false;
    std::atomic<int> _blocks = 0;
    std::thread _thread;
};

// Writes a long recording of a steady tone in pieces, so the test holds little of it.
void write_long_recording(const std::filesystem::path &path, std::size_t seconds) {
    const std::vector<float> second = sine(CARRIER, 0.1, RATE);
    record_file(path, [&](Recorder &recorder) {
        for (std::size_t s = 0; s < seconds; ++s)
            recorder.write(second);
    });
}

// While a long recording is re-analysed, live blocks arriving at real-time pace all reach the
// receive loop and a running recording; the progress bar moves; Cancel adds nothing. The
// standard decoder behind the blanker is the window's slowest road for a recording, so that the
// analysis outlasts the live blocks and the progress readings the test waits for.
TEST(Reanalysis, LiveReceptionAndRecordingGoOnUntilCancelled) {
    WindowRoot root;
    root.write_settings(Settings{{"decoder", "standard"}, {"nb", true}});
    auto w = root.open();
    w->timer->start(TICK_MS);
    const auto long_file = root.path() / "long.wav";
    write_long_recording(long_file, 30 * 60);
    const std::vector<float> live = keyed_signal(10.0, 8.0);
    w->toggle_record();
    const std::filesystem::path recording = w->recorder->path();
    std::vector<int> seen_progress;
    std::int64_t received_before = 0;
    std::int64_t received_during = 0;
    const std::int64_t resident_before = resident_bytes();
    std::int64_t resident_most = resident_before;
    {
        LiveFeeder feeder(*w, live);
        when_modal<QProgressDialog>([&](QProgressDialog &progress) {
            EXPECT_EQ(progress.labelText(), QStringLiteral("long.wav"));
            received_before = w->proc.sample_index();
            auto *watch = new QTimer(&progress);
            QObject::connect(watch, &QTimer::timeout, &progress, [&, watch] {
                seen_progress.push_back(progress.value());
                const QString folder = qEnvironmentVariable("TELMIR_SCREENSHOT_DIR");
                if (seen_progress.size() == 3 && !folder.isEmpty())
                    progress.grab().save(folder + QStringLiteral("/reanalysis_progress.png"));
                resident_most = std::max(resident_most, resident_bytes());
                received_during = w->proc.sample_index() - received_before;
                if (received_during >= 5 * 2048 && seen_progress.size() >= 3) {
                    watch->stop();
                    auto *cancel = progress.findChild<QPushButton *>();
                    ASSERT_NE(cancel, nullptr);
                    EXPECT_EQ(cancel->text(), QStringLiteral("キャンセル"));
                    cancel->click();
                }
            });
            watch->start(100);
        });
        w->analyse_wav(long_file);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->q.empty_approx(); }, 5000));
    }
    w->timer->stop();
    w->tick();
    w->toggle_record();
    EXPECT_EQ(w->dropped.load(), 0u);
    EXPECT_GE(received_during, 5 * 2048) << "the receive loop ran during the re-analysis";
    // The file holds 173 MB of samples; streamed, the analysis needs a small fraction of that.
    // Under the address sanitizer freed memory stays resident in its quarantine, so the resident
    // size there measures the sanitizer rather than the analysis.
    if (!ADDRESS_SANITIZER) {
        EXPECT_LT(resident_most - resident_before, 30 << 20);
    }
    EXPECT_TRUE(w->decoded->toPlainText().indexOf(QStringLiteral("WAV")) < 0)
        << "a cancelled re-analysis adds nothing";
    ASSERT_GE(seen_progress.size(), 3u);
    EXPECT_LT(seen_progress.front(), seen_progress.back()) << "the progress bar moved";
    RecordProperty("progress_at_cancel", seen_progress.back());
    const std::vector<float> stored = read_wav(recording);
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(w->proc.sample_index()));
    for (std::size_t i = 0; i < stored.size(); i += 997)
        ASSERT_NEAR(stored[i], live[i], 1.0 / 32768) << "gap or change at " << i;
}

// A long recording cut while it is being analysed: the text ends early and says so.
TEST(Reanalysis, ARecordingCutWhileItIsReadSaysSo) {
    WindowRoot root;
    auto w = root.open();
    const auto long_file = root.path() / "long.wav";
    write_long_recording(long_file, 10 * 60);
    when_modal<QProgressDialog>(
        [&](QProgressDialog &) { std::filesystem::resize_file(long_file, 44 + 3 * 2 * RATE); });
    w->analyse_wav(long_file);
    EXPECT_TRUE(w->decoded->toPlainText().startsWith(
        QStringLiteral("\n[WAV再解析: long.wav（途中で切れた録音）]\n")))
        << w->decoded->toPlainText().toStdString();
}

// Closing the window while a re-analysis runs cancels it and waits for its thread.
TEST(Reanalysis, ClosingTheWindowCancelsIt) {
    WindowRoot root;
    auto w = root.open();
    const auto long_file = root.path() / "long.wav";
    write_long_recording(long_file, 10 * 60);
    when_modal<QProgressDialog>([&](QProgressDialog &) { w->close(); });
    w->analyse_wav(long_file);
    EXPECT_FALSE(w->_analysis);
    EXPECT_TRUE(w->decoded->toPlainText().isEmpty());
}

} // namespace
} // namespace telmir::test
