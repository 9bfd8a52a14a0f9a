// Construction of the main window from the settings file, its layout, its controls and close.
#include "main_window_fixture.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <iterator>
#include <map>

#include "telmir/core/update/updater.hpp"
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/version.hpp"

namespace telmir::test {
namespace {

// Reads in binary mode so that no line ending is translated and a damaged file can be compared
// byte for byte. A file that cannot be opened gives an empty string, not an error, so a missing
// file shows up as a failed comparison in the caller.
std::string file_bytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts from a root without a settings file, so each value below is a built-in default. A
// deliberate change of a default has to be made here too.
TEST(MainWindowStart, FirstStartShowsDefaultsAndWritesOnlyTheMuteDefault) {
    WindowRoot root;
    auto w = root.open();

    EXPECT_EQ(w->windowTitle(),
              QStringLiteral("TELMIR %1 — SAQ 17.200 kHz Receiver").arg(telmir::VERSION));
    EXPECT_EQ(w->frequency_label->text(), QStringLiteral("17.200 kHz  /  CW  /  48 kHz PCM"));
    EXPECT_EQ(w->wave_title->text(), QStringLiteral("17.200 kHz 包絡線 / 時間変化"));
    // 1120 x 800 where that fits, else fitted to the screen (the offscreen one is 800 x 600).
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // The outer max lets a window be larger than asked for when its contents need the room. On a
    // screen with 600 usable rows the height limit is min(800, 600 - 40) = 560, unless the
    // window's own minimum height is greater.
    EXPECT_LE(w->width(), std::max(1120, w->minimumSizeHint().width()));
    EXPECT_LE(w->height(), std::max(std::min(800, room.height() - 40), w->minimumHeight()));

    EXPECT_EQ(w->bandwidth->currentData().toInt(), 220);
    EXPECT_EQ(w->bandwidth->currentText(), QStringLiteral("220 Hz"));
    EXPECT_EQ(w->nr->currentText(), QStringLiteral("OFF"));
    EXPECT_EQ(w->nr_proc.level(), 0);
    // The processor holds the half width, 220 / 2 = 110 Hz to each side of the carrier, while the
    // spectrum view below is given the full 220 Hz. Mixing the two up would double or halve one of
    // them.
    EXPECT_DOUBLE_EQ(w->proc.bandwidth(), 110.0);
    EXPECT_DOUBLE_EQ(w->fft->bandwidth, 220.0);
    EXPECT_DOUBLE_EQ(w->fft->carrier, 17200.0);

    EXPECT_EQ(w->gain->value(), 100);
    EXPECT_EQ(w->gaintext->text(), QStringLiteral("100%"));
    EXPECT_EQ(w->volume->value(), 50);
    EXPECT_EQ(w->volume_text->text(), QStringLiteral("50%"));
    EXPECT_DOUBLE_EQ(w->out_gain.load(), 0.5);
    EXPECT_EQ(w->speed->value(), 12);
    EXPECT_EQ(w->speedtext->text(), QStringLiteral("12 WPM"));
    // The automatic speed is on by default and locks the manual slider, which still shows its own
    // value of 12.
    EXPECT_TRUE(w->auto_speed->isChecked());
    EXPECT_FALSE(w->speed->isEnabled());
    EXPECT_FALSE(w->mute->isChecked());
    EXPECT_FALSE(w->muted_out.load());
    EXPECT_EQ(w->status->text(), QStringLiteral("準備中"));
    EXPECT_EQ(w->level->text(), QStringLiteral("入力 −∞ dBFS"));
    EXPECT_EQ(w->rec->text(), QStringLiteral("● REC"));
    EXPECT_TRUE(w->decoded->isReadOnly());
    EXPECT_EQ(w->decoded->maximumBlockCount(), 4000);

    // Written once, by the mute default: the carrier normalised at step 14 stays in memory.
    EXPECT_EQ(root.settings_text(),
              "{\n  \"mute\": false,\n  \"mute_default_off_applied\": true\n}");
    // The carrier is in cfg although the text just compared has no such key: normalising it
    // changes memory only, and it reaches the file with a later save.
    EXPECT_DOUBLE_EQ(w->cfg.at("carrier").as_double(), 17200.0);
    EXPECT_FALSE(w->preview_timer->isActive());
    EXPECT_TRUE(w->q.empty_approx());
    EXPECT_TRUE(w->outq.empty_approx());
    EXPECT_TRUE(w->testq.empty_approx());
}

// Once the mute default has been applied, building a window writes nothing: no handler runs
// for the initial values of the volume slider or the BW and NR boxes.
TEST(MainWindowStart, StoredValuesTriggerNoHandlerAndNoSave) {
    WindowRoot root;
    // Nearly every value differs from its default, so a control that ignored its stored value
    // would show up below.
    const std::string text = R"({"mute_default_off_applied":true,"mute":true,"volume":30,)"
                             R"("bandwidth":500,"nr":2,"gain":150,"wpm":20,"auto":false})";
    root.write_settings_text(text);
    auto w = root.open();

    // The stored text is compact, while the window saves with line breaks and two-space indents.
    // Even a save of the very same values would therefore fail this comparison.
    EXPECT_EQ(root.settings_text(), text);
    // A volume change by the user arms this timer. Were it active here, setting the slider to the
    // stored 30 would have run the handler, and the check sound would play at start.
    EXPECT_FALSE(w->preview_timer->isActive());
    EXPECT_EQ(w->statusBar()->currentMessage(), QString());
    EXPECT_TRUE(w->mute->isChecked());
    EXPECT_TRUE(w->muted_out.load());
    EXPECT_EQ(w->volume_text->text(), QStringLiteral("30%"));
    EXPECT_DOUBLE_EQ(w->out_gain.load(), 0.3);
    EXPECT_EQ(w->bandwidth->currentData().toInt(), 500);
    EXPECT_DOUBLE_EQ(w->proc.bandwidth(), 250.0);
    EXPECT_EQ(w->nr->currentIndex(), 2);
    EXPECT_EQ(w->gaintext->text(), QStringLiteral("150%"));
    EXPECT_EQ(w->speedtext->text(), QStringLiteral("20 WPM"));
    EXPECT_TRUE(w->speed->isEnabled());
}

// The flag is judged by its truth value, not its type: 0 and null count as not applied, just like
// an absent flag, while 1 counts as applied. Only in the first case is a stored mute switched off.
TEST(MainWindowStart, MuteDefaultIsAppliedOnceThenHonoured) {
    struct Case {
        const char *flag; // JSON of mute_default_off_applied, or nullptr when absent
        bool migrates;
    };
    const Case cases[] = {{nullptr, true}, {"false", true}, {"0", true},  {"\"\"", true},
                          {"null", true},  {"true", false}, {"1", false}, {"\"yes\"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag ? c.flag : "(absent)");
        WindowRoot root;
        std::string text = R"({"mute": true)";
        if (c.flag)
            text += std::string(R"(, "mute_default_off_applied": )") + c.flag;
        text += "}";
        root.write_settings_text(text);
        auto w = root.open();
        EXPECT_EQ(w->mute->isChecked(), !c.migrates);
        EXPECT_EQ(w->muted_out.load(), !c.migrates);
        // A migration stores both the cleared mute and the flag. Without the flag the next start
        // would clear the user's mute again. Where nothing migrates, the file must stay exactly as
        // it was written.
        if (c.migrates) {
            const Settings saved = root.saved();
            EXPECT_EQ(saved.at("mute"), false);
            EXPECT_EQ(saved.at("mute_default_off_applied"), true);
        } else {
            EXPECT_EQ(root.settings_text(), text);
        }
    }

    // The next start after the migration honours a mute stored by the user.
    WindowRoot root;
    // The returned window is a temporary and is destroyed at the end of this statement, so the
    // file is settled before it is read and rewritten below.
    root.open();
    Settings cfg = root.saved();
    cfg["mute"] = true;
    root.write_settings(cfg);
    EXPECT_TRUE(root.open()->mute->isChecked());
}

TEST(MainWindowStart, StoredCarrierIsNormalised) {
    struct Case {
        const char *json;
        double carrier;
    };
    // Numbers, and strings that hold a number, are accepted, then rounded to whole hertz and
    // limited to 16500..17900. Halves go to the even neighbour: 17200.5 gives 17200 and 17201.5
    // gives 17202. The value true counts as 1 and so ends at the lower limit. Null, lists,
    // objects, other text and values that are not finite fall back to 17200.
    const Case cases[] = {
        {"17380", 17380.0},       {"17380.0", 17380.0}, {"null", 17200.0},
        {"\"abc\"", 17200.0},     {"\"\"", 17200.0},    {"\" 17380 \"", 17380.0},
        {"\"1.738e4\"", 17380.0}, {"20000", 17900.0},   {"-5", 16500.0},
        {"true", 16500.0},        {"[17380]", 17200.0}, {"{}", 17200.0},
        {"17200.5", 17200.0},     {"17201.5", 17202.0}, {"1e400", 17200.0},
        {"\"nan\"", 17200.0},     {"\"inf\"", 17200.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        WindowRoot root;
        root.write_settings_text(std::string(R"({"mute_default_off_applied": true, "carrier": )") +
                                 c.json + "}");
        auto w = root.open();
        EXPECT_DOUBLE_EQ(w->proc.carrier(), c.carrier);
        EXPECT_DOUBLE_EQ(w->fft->carrier, c.carrier);
        // The normalised carrier is kept as a floating-point number even when the file held the
        // integer 17380, so it is later written with a decimal point, as in 17200.0.
        ASSERT_TRUE(w->cfg.at("carrier").is_number() && !w->cfg.at("carrier").is_integer());
        EXPECT_DOUBLE_EQ(w->cfg.at("carrier").as_double(), c.carrier);
    }
}

// A file the window cannot read is moved aside before the first save replaces it, and the
// user is told once; the next start finds the new file and says nothing.
TEST(MainWindowStart, DamagedSettingsAreKeptAsideAndReportedOnce) {
    // Each entry fails to parse for a different reason. The UTF-16 one passes its length of 6
    // explicitly because it contains zero bytes; built from the bare literal, the string would end
    // after three bytes.
    const std::pair<const char *, std::string> cases[] = {
        {"trailing comma", "{\"language\": \"ru\", \"gain\": 150,}"},
        {"comment", "{\"language\": \"ru\" // mine\n}"},
        {"UTF-16", std::string("\xFF\xFE{\0}\0", 6)},
        {"lone surrogate", "{\"language\": \"\\udc00\"}"},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        WindowRoot root;
        root.write_settings_text(bytes);
        const std::filesystem::path kept = root.path() / "config" / "settings.json.damaged";
        {
            // The inner scope destroys this window before the files are compared and before the
            // second start below.
            auto w = root.open();
            EXPECT_EQ(w->statusBar()->currentMessage(),
                      QStringLiteral("設定ファイルを読み込めませんでした。元のファイルは "
                                     "config/settings.json.damaged に残してあります"));
            // Nothing is salvaged from a damaged file: the first case holds a gain of 150, yet the
            // slider shows the default of 100.
            EXPECT_EQ(w->gain->value(), 100);
        }
        EXPECT_EQ(file_bytes(kept), bytes);
        EXPECT_EQ(root.settings_text(),
                  "{\n  \"mute\": false,\n  \"mute_default_off_applied\": true\n}");
        // The second start reads the file written by the first one. It must neither report again
        // nor overwrite the copy kept aside, which may be the user's only one.
        auto again = root.open();
        EXPECT_EQ(again->statusBar()->currentMessage(), QString());
        EXPECT_EQ(file_bytes(kept), bytes);
    }
    WindowRoot fresh; // no file at all: nothing to keep, nothing to say
    auto w = fresh.open();
    EXPECT_EQ(w->statusBar()->currentMessage(), QString());
    EXPECT_FALSE(std::filesystem::exists(fresh.path() / "config" / "settings.json.damaged"));
}

// A number beyond the double range costs only its own key: the language, the controls and
// the keys the program does not know survive, digits and all.
TEST(MainWindowStart, ANumberBeyondTheDoubleRangeLosesOnlyItsKey) {
    WindowRoot root;
    // A number of 401 digits lies far above the largest double, which is about 1.8e308, and does
    // not fit an integer type either.
    const std::string nines(401, '9');
    root.write_settings_text(R"({"mute_default_off_applied": true, "language": "ru", )"
                             R"("carrier": 1e400, "gain": 150, "wpm": )" +
                             nines +
                             R"(, "zz_big": 123456789012345678901234567890, )"
                             R"("zz_huge": [-1e400, 1E-999]})");
    auto w = root.open();
    EXPECT_EQ(w->i18n.code(), "ru");
    EXPECT_DOUBLE_EQ(w->proc.carrier(), 17200.0);
    EXPECT_EQ(w->gain->value(), 150);
    EXPECT_EQ(w->speed->value(), 40) << "saturated, then clamped by the slider";
    // Closing saves the settings, so the text read next has been through a full load and save.
    EXPECT_TRUE(w->close());
    const std::string saved = root.settings_text();
    EXPECT_NE(saved.find("\"language\": \"ru\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"carrier\": 17200.0"), std::string::npos) << saved;
    // Unknown numbers must come back as they were spelled. Passed through a double, these 30
    // digits would be cut to about 17 significant ones, and 1E-999 in the next check would turn
    // into 0.
    EXPECT_NE(saved.find("\"zz_big\": 123456789012345678901234567890,"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("\"zz_huge\": [\n    -1e400,\n    1E-999\n  ]"), std::string::npos)
        << saved;
}

TEST(MainWindowStart, StoredCarrierAppearsInEveryTuningLabel) {
    WindowRoot root;
    // The carrier is given as an integer here, and the labels must still show it in kilohertz with
    // three decimals: 17380 becomes 17.380.
    root.write_settings(Settings{{"carrier", 17380}});
    auto w = root.open();
    EXPECT_EQ(w->windowTitle(),
              QStringLiteral("TELMIR %1 — SAQ 17.380 kHz Receiver").arg(telmir::VERSION));
    EXPECT_TRUE(w->frequency_label->text().startsWith(QStringLiteral("17.380 kHz")));
    EXPECT_TRUE(w->wave_title->text().startsWith(QStringLiteral("17.380 kHz")));
}

TEST(MainWindowStart, StoredControlValuesAreClampedOrDefaulted) {
    struct Case {
        const char *json;
        int gain, volume, wpm;
        bool auto_speed;
        int bw, nr;
        double half_width;
    };
    // Numbers out of range are clamped and fractions cut off, so a gain of 150.7 gives 150 and an
    // nr of 2.9 gives 2. Values of the wrong type give the default. The bandwidth has to equal one
    // of the box's entries: 100.0 matches 100, but 300 and the string "100" both give 220. Unlike
    // the carrier, these controls do not take numbers in strings.
    const Case cases[] = {
        {R"("gain": 500)", 200, 50, 12, true, 220, 0, 110.0},
        {R"("gain": -3, "volume": 500, "wpm": 2)", 0, 100, 5, true, 220, 0, 110.0},
        {R"("gain": "abc", "volume": null, "wpm": null, "auto": "yes")", 100, 50, 12, true, 220, 0,
         110.0},
        {R"("gain": 150.7, "wpm": 41, "auto": false)", 150, 50, 40, false, 220, 0, 110.0},
        {R"("bandwidth": 300)", 100, 50, 12, true, 220, 0, 110.0},
        {R"("bandwidth": 100.0)", 100, 50, 12, true, 100, 0, 50.0},
        {R"("bandwidth": "100")", 100, 50, 12, true, 220, 0, 110.0},
        {R"("bandwidth": null, "nr": 7)", 100, 50, 12, true, 220, 3, 110.0},
        {R"("nr": -1)", 100, 50, 12, true, 220, 0, 110.0},
        {R"("nr": 2.9)", 100, 50, 12, true, 220, 2, 110.0},
        {R"("nr": "3", "tone": "loud")", 100, 50, 12, true, 220, 0, 110.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        WindowRoot root;
        // Each case is a fragment of JSON members spliced into one object. The flag in front keeps
        // the mute migration out of the picture.
        root.write_settings_text(std::string(R"({"mute_default_off_applied": true, )") + c.json +
                                 "}");
        auto w = root.open();
        EXPECT_EQ(w->gain->value(), c.gain);
        EXPECT_EQ(w->gaintext->text(), QString::number(c.gain) + "%");
        EXPECT_DOUBLE_EQ(w->pipeline.gain(), c.gain / 100.0);
        EXPECT_EQ(w->volume->value(), c.volume);
        EXPECT_DOUBLE_EQ(w->out_gain.load(), c.volume / 100.0);
        EXPECT_EQ(w->speed->value(), c.wpm);
        EXPECT_EQ(w->auto_speed->isChecked(), c.auto_speed);
        EXPECT_EQ(w->bandwidth->currentData().toInt(), c.bw);
        EXPECT_DOUBLE_EQ(w->proc.bandwidth(), c.half_width);
        EXPECT_EQ(w->nr->currentIndex(), c.nr);
        EXPECT_EQ(w->nr_proc.level(), c.nr);
        // The tone stays at 700 in every case, including the one that stores the text "loud" for
        // it.
        EXPECT_DOUBLE_EQ(w->proc.tone(), 700.0);
        w->tick(); // the tick reads no tone of its own
        EXPECT_DOUBLE_EQ(w->proc.tone(), 700.0);
    }
}

TEST(MainWindowLayout, MenusInOrderWithTheirEntries) {
    WindowRoot root;
    auto w = root.open();
    QStringList titles;
    for (QAction *action : w->menuBar()->actions())
        titles << action->text();
    // Each with its mnemonic in the language's way: a Latin letter in brackets in Japanese.
    EXPECT_EQ(titles, (QStringList{"ファイル(&F)", "設定(&S)", "&Language", "ヘルプ(&H)"}));

    // Separators are listed as "--", so one comparison checks the order of the entries and their
    // grouping together.
    const auto entries = [](QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
        return texts;
    };
    const QList<QAction *> bar = w->menuBar()->actions();
    EXPECT_EQ(entries(bar[0]->menu()),
              (QStringList{"録音ファイルを開く(&O)", "recdataフォルダーを開く(&D)", "--",
                           "録音を入力として再生…(&P)", "サウンドカード入力に戻す(&B)", "--",
                           "デコード文を保存…(&S)", "デコード表示をクリア(&C)", "--", "終了(&X)"}));
    EXPECT_EQ(entries(bar[1]->menu()),
              (QStringList{"Audio IN / Audio OUT 設定(&A)", "ウォーターフォールを表示(&W)",
                           "入力の種類(&I)", "スペクトラム(&P)"}));
    EXPECT_EQ(entries(w->language_menu), (QStringList{"日本語(&J)", "&English", "&Русский"}));
    EXPECT_EQ(bar[3]->menu(), w->help_menu);
    EXPECT_EQ(entries(w->help_menu),
              (QStringList{"バージョンアップ（ZIP指定）(&U)", "--", "TELMIRについて(&A)"}));
    // The update is offered only where it can run.
    EXPECT_EQ(w->help_menu->actions().front()->isVisible(), updates_supported());
    // The usual shortcuts, and none elsewhere.
    const std::map<QString, QKeySequence> shortcuts = {
        {QStringLiteral("録音ファイルを開く"), QKeySequence(QStringLiteral("Ctrl+O"))},
        {QStringLiteral("デコード文を保存…"), QKeySequence(QStringLiteral("Ctrl+S"))},
        {QStringLiteral("終了"), QKeySequence(QStringLiteral("Ctrl+Q"))},
        {QStringLiteral("TELMIRについて"), QKeySequence(QStringLiteral("F1"))},
    };
    // The search covers the whole window, submenus included. An action missing from the map must
    // have no shortcut, so a newly added shortcut fails here until it is listed above.
    for (QAction *action : w->findChildren<QAction *>()) {
        // The map holds plain texts, so the mnemonic has to be removed first: 終了(&X) is looked up
        // as 終了.
        const auto shortcut = shortcuts.find(without_mnemonic(action->text()));
        EXPECT_EQ(action->shortcut(),
                  shortcut == shortcuts.end() ? QKeySequence() : shortcut->second)
            << action->text().toStdString();
    }
}

TEST(MainWindowLayout, ComboBoxesCarryTheirData) {
    WindowRoot root;
    auto w = root.open();
    const int widths[] = {50, 100, 220, 500, 1000};
    // The count is asserted first because the loop indexes a fixed array of five widths.
    ASSERT_EQ(w->bandwidth->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w->bandwidth->itemData(i).toInt(), widths[i]);
        EXPECT_EQ(w->bandwidth->itemText(i), QString::number(widths[i]) + " Hz");
    }
    const QStringList levels{"OFF", "弱", "中", "強"};
    ASSERT_EQ(w->nr->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w->nr->itemData(i).toInt(), i);
        EXPECT_EQ(w->nr->itemText(i), levels[i]);
    }
    EXPECT_EQ(w->nr->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    // These limits are what clamps the stored values: a gain of 500 ends at 200, and a wpm of 2 or
    // 41 ends at 5 or 40.
    EXPECT_EQ(w->gain->minimum(), 0);
    EXPECT_EQ(w->gain->maximum(), 200);
    EXPECT_EQ(w->speed->minimum(), 5);
    EXPECT_EQ(w->speed->maximum(), 40);
    EXPECT_EQ(w->volume->maximum(), 100);
}

TEST(MainWindowControls, ConnectionsUpdateTheirLabelsAndState) {
    WindowRoot root;
    auto w = root.open();

    w->auto_speed->setChecked(false);
    EXPECT_TRUE(w->speed->isEnabled());
    w->speed->setValue(25);
    EXPECT_EQ(w->speedtext->text(), QStringLiteral("25 WPM"));
    w->gain->setValue(37);
    EXPECT_EQ(w->gaintext->text(), QStringLiteral("37%"));
    // Mute is switched on and off again, because it starts off and a single check of false would
    // pass even with no connection at all.
    w->mute->setChecked(true);
    EXPECT_TRUE(w->muted_out.load());
    w->mute->setChecked(false);
    EXPECT_FALSE(w->muted_out.load());

    // A volume change takes effect at once and arms the check sound's delay.
    w->volume->setValue(80);
    EXPECT_DOUBLE_EQ(w->out_gain.load(), 0.8);
    EXPECT_EQ(w->volume_text->text(), QStringLiteral("80%"));
    EXPECT_TRUE(w->preview_timer->isActive());
    EXPECT_EQ(w->preview_timer->interval(), 160);
    EXPECT_TRUE(w->preview_timer->isSingleShot());

    // At volume 0 the check is refused with its own message.
    w->volume->setValue(0);
    // Called directly instead of waiting out the 160 ms. No events are processed in between, so
    // the timer armed by the change to 80 cannot simply have run out; something must have stopped
    // it.
    w->play_output_test();
    EXPECT_FALSE(w->preview_timer->isActive());
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("OUT音量 0%（消音）"));
    // The refusal has to come before any sound is queued, or the check would be left waiting in
    // testq.
    EXPECT_TRUE(w->testq.empty_approx());
}

// Stopping the audio keeps captured input for the receive loop and drops pending output.
TEST(MainWindowControls, StopAudioDropsPendingOutputOnly) {
    WindowRoot root;
    auto w = root.open();
    // These three blocks are taken from q by the tick, and the two put after it stay there. That
    // is why q must still hold exactly 2 after the stop.
    put_tone_blocks(*w, 3);
    w->tick();
    put_tone_blocks(*w, 2);
    // A check sound is queued by hand and the timer started, so that the stop has something to
    // clear. Otherwise the checks on testq and the timer would pass on a window that was idle
    // anyway.
    AudioBlock chime(w->_chime.size());
    chime.assign(w->_chime);
    ASSERT_TRUE(w->testq.try_put(chime));
    w->preview_timer->start();

    w->stop_audio();
    EXPECT_TRUE(w->outq.empty_approx());
    EXPECT_TRUE(w->testq.empty_approx());
    EXPECT_EQ(w->q.size_approx(), 2u);
    EXPECT_FALSE(w->preview_timer->isActive());
}

TEST(MainWindowRecording, ClosingWhileRecordingClosesTheFileAndSavesWithoutAsking) {
    WindowRoot root;
    // The gain is out of range and the other key is unknown to the program. The save must write
    // the clamped 200, not the stored 500, and must carry the unknown key over unchanged.
    root.write_settings(Settings{{"gain", 500}, {"keep", "me"}});
    auto w = root.open();
    w->toggle_record();
    ASSERT_TRUE(w->recorder);
    EXPECT_EQ(w->rec->text(), QStringLiteral("■ STOP"));
    // The path is copied now because the recorder no longer exists after the close.
    const std::filesystem::path wav = w->recorder->path();
    put_tone_blocks(*w, 3);
    w->tick();

    // No tick follows these changes, so the close itself has to bring the values of the controls
    // into the file.
    w->volume->setValue(70);
    w->mute->setChecked(true);
    w->auto_speed->setChecked(false);
    w->speed->setValue(18);
    EXPECT_TRUE(w->close()); // a question box would block here
    EXPECT_FALSE(w->recorder);
    // A WAV header of 44 bytes, then 3 blocks of 2048 samples at 2 bytes each: 44 + 12288 = 12332.
    // A smaller size would mean that samples were lost at the close.
    EXPECT_EQ(std::filesystem::file_size(wav), 44u + 3u * 2048u * 2u);

    const Settings saved = root.saved();
    EXPECT_EQ(saved.at("gain"), 200);
    EXPECT_EQ(saved.at("volume"), 70);
    EXPECT_EQ(saved.at("mute"), true);
    EXPECT_EQ(saved.at("auto"), false);
    EXPECT_EQ(saved.at("wpm"), 18);
    EXPECT_EQ(saved.at("keep"), "me");
    EXPECT_DOUBLE_EQ(saved.at("carrier").as_double(), 17200.0);
    EXPECT_FALSE(saved.contains("language")) << "no switch happened, nothing stored";
}

TEST(MainWindowRecording, PressingRecTwiceGivesAValidFile) {
    WindowRoot root;
    auto w = root.open();
    QTest::mouseClick(w->rec, Qt::LeftButton);
    ASSERT_TRUE(w->recorder);
    const std::filesystem::path wav = w->recorder->path();
    QTest::mouseClick(w->rec, Qt::LeftButton);
    EXPECT_FALSE(w->recorder);
    EXPECT_EQ(w->rec->text(), QStringLiteral("● REC"));
    // No tick runs between the two presses, so the file is just the 44-byte header without
    // samples.
    EXPECT_EQ(std::filesystem::file_size(wav), 44u);
}

// Answers the next modal message box: checks it through `inspect`, then presses `button`.
template <class F> void answer_box(QMessageBox::StandardButton button, F inspect) {
    // With a delay of 0 the lambda runs as soon as events are processed, which happens inside the
    // box's own event loop. It must therefore be queued before the call that opens the box, since
    // that call does not return until the box is answered. The captures are copies because
    // answer_box has returned by then.
    QTimer::singleShot(0, [button, inspect] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        inspect(*box);
        box->button(button)->click();
    });
}

TEST(MainWindowDialogs, QuestionIsTranslatedWithNoAsDefault) {
    WindowRoot root;
    auto w = root.open();
    w->change_language("en");
    answer_box(QMessageBox::No, [](QMessageBox &box) {
        EXPECT_EQ(box.icon(), QMessageBox::Question);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Exit"));
        // The window is given Japanese source texts for both title and question and translates
        // both; はい was passed as the question and comes out as "Yes".
        EXPECT_EQ(box.text(), QStringLiteral("Yes"));
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("Yes"));
        EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("No"));
        // With No as the default button, a stray Enter does not confirm the question.
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
    });
    EXPECT_EQ(w->question("終了", "はい"), QMessageBox::No);
    // Each call answers a single box, so the second question needs its own.
    answer_box(QMessageBox::Yes, [](QMessageBox &) {});
    EXPECT_EQ(w->question("終了", "はい"), QMessageBox::Yes);
}

TEST(MainWindowDialogs, WarningTranslatesOnlyItsTitle) {
    WindowRoot root;
    auto w = root.open();
    w->change_language("en");
    answer_box(QMessageBox::Ok, [](QMessageBox &box) {
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Recording"));
        // The same word is passed as title and as text. Only the title turns into "Recording",
        // which shows that the text is displayed as given, even where a translation exists.
        EXPECT_EQ(box.text(), QStringLiteral("録音"));
        EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
    });
    w->warning("録音", QStringLiteral("録音"));
}

// A handler's failure is reported by the window and does not end the program.
TEST(MainWindowFailures, HandlersReportFailuresInsteadOfThrowing) {
    WindowRoot root;
    auto w = root.open();
    // The settings file can no longer be written: config is replaced by a plain file.
    std::filesystem::remove_all(root.path() / "config");
    // With a plain file in the folder's place, nothing can be created below config, so each save
    // from here on fails.
    std::ofstream(root.path() / "config") << "not a folder";

    w->fft->setFocus();
    QTest::keyClick(w->fft, Qt::Key_Right); // tunes and commits, which saves
    // The new frequency holds although saving it failed: 17200 plus one step of 1 Hz.
    EXPECT_DOUBLE_EQ(w->proc.carrier(), 17201.0);
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(QStringLiteral("エラー: ")))
        << w->statusBar()->currentMessage().toStdString();

    // Cleared so that the next check cannot pass on the message left by the key press.
    w->statusBar()->clearMessage();
    // Entry 0 is 50 Hz, so the half width becomes 25. As with the tuning, the change takes effect
    // despite the failed save.
    w->bandwidth->setCurrentIndex(0); // filters_changed saves as well
    EXPECT_DOUBLE_EQ(w->proc.bandwidth(), 25.0);
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(QStringLiteral("エラー: ")));
}

// A close whose save fails opens no box (nobody may be there to answer it, as at a logout),
// leaves no temporary file, and the next start says what failed in its status bar, once.
TEST(MainWindowFailures, AFailingCloseOpensNoBoxAndTheNextStartTellsIt) {
    WindowRoot root;
    auto w = root.open();
    // A folder holds the temporary file's name, so the settings cannot be saved.
    std::filesystem::create_directories(root.path() / "config" / "settings.tmp" / "x");
    // Watched for this close only, so that no later test's box is taken.
    bool boxed = false;
    QTimer watch;
    // A modal box would keep close() from returning, but its event loop still runs timers. This
    // one accepts the box and notes it, so the test fails instead of hanging.
    QObject::connect(&watch, &QTimer::timeout, &watch, [&boxed] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxed = true;
            box->accept();
        }
    });
    watch.start(10);
    w->close();
    watch.stop();
    EXPECT_FALSE(boxed) << "a box was opened in the close sequence";
    // The obstacle is removed, with the folder inside it, so that the following windows can save
    // normally.
    std::filesystem::remove_all(root.path() / "config" / "settings.tmp");

    auto next = root.open();
    const QString message = next->statusBar()->currentMessage();
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("前回の終了時に保存できなかったものがあります: ")))
        << message.toStdString();
    // The message must name the path that failed, not just say that something did.
    EXPECT_TRUE(message.contains(QStringLiteral("settings.tmp"))) << message.toStdString();
    // This close can save, so an empty status bar at the third start shows that the earlier report
    // was not kept and no new one was made.
    next->close();
    EXPECT_TRUE(root.open()->statusBar()->currentMessage().isEmpty()) << "told once";
}

TEST(MainWindowFailures, TimerTickReportsAFailingTranscript) {
    WindowRoot root;
    auto w = open_standard(root);
    // Replacing the folder with a plain file makes writing the transcript fail, while decoding
    // itself is not affected.
    std::filesystem::remove_all(root.path() / "masterdata");
    std::ofstream(root.path() / "masterdata") << "not a folder";
    put_keyed_e(*w);

    // The blocks are handled by the running timer, not by a direct call to tick(), so the failure
    // has to be caught on the path used in normal operation.
    w->timer->start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->q.empty_approx(); }, 2000));
    // Leaves time for further ticks after the queue has run empty, before the timer is stopped and
    // the results are checked.
    QTest::qWait(20);
    w->timer->stop();
    // The decoded letter is still shown, so a transcript that cannot be written does not cost the
    // user the text on screen.
    EXPECT_EQ(w->decoded->toPlainText().trimmed(), QStringLiteral("E"));
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(QStringLiteral("エラー: ")));
}

} // namespace
} // namespace telmir::test
