// The settings file as the window reads and writes it, against the bytes and readings of the
// fixtures under tests/fixtures/settings/window (their README says how they were made): every
// key of every hand-edited form it may meet reads as it did then, and every save point writes
// the same bytes.
#include "main_window_fixture.hpp"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <functional>

#include "telmir/gui/dialogs/settings_dialog.hpp"
#include "tests/support/test_files.hpp"

namespace telmir::test {
namespace {

const std::filesystem::path WINDOW_FIXTURES =
    std::filesystem::path(TELMIR_FIXTURES) / "settings" / "window";

// The fixtures hold '\n'; the window writes the platform's line separator.
std::string fixture_text(const std::filesystem::path &relative) {
    return platform_lines(read_bytes(WINDOW_FIXTURES / relative));
}

// A device list as PortAudio might give it: inputs 0, 2, 3; outputs 1, 2, 4.
const std::vector<AudioDevice> DEVICES = {
    {0, "Microphone", "Windows WASAPI", 2, 0},
    {1, "Speakers", "Windows WASAPI", 0, 8},
    {2, "Headset", "MME", 1, 2},
    {3, "Line In", "Windows WASAPI", 2, 0},
    {4, "HDMI", "Windows WASAPI", 0, 2},
};

SettingValue device_choice(const QComboBox *list) {
    const QVariant data = list->currentData();
    return data.isValid() ? SettingValue(data.toInt()) : SettingValue(nullptr);
}

// What a window built on a settings file made of every key: its controls, its chain, the
// values the audio callbacks use, and the audio settings dialog opened over it.
Settings readings(MainWindow &w) {
    const SettingsDialog dialog(w.cfg, w.i18n, DEVICES);
    Settings r;
    r["language"] = w.i18n.code();
    r["mute"] = w.mute->isChecked();
    r["muted_out"] = w.muted_out.load();
    r["volume"] = w.volume->value();
    r["out_gain"] = w.out_gain.load();
    r["gain"] = w.gain->value();
    r["auto"] = w.auto_speed->isChecked();
    r["wpm"] = w.speed->value();
    r["channel"] = w.audio.channel.load();
    r["tone"] = w.proc.tone();
    r["bandwidth"] = w.bandwidth->currentData().toInt();
    r["half_width"] = w.proc.bandwidth();
    r["nr"] = w.nr_proc.level();
    r["carrier"] = w.proc.carrier();
    r["stored_carrier"] = w.cfg.at("carrier");
    r["decoder"] = std::string(decoder_name(w.pipeline.decoder()));
    r["nb"] = w.blanker->isChecked();
    r["waterfall"] = w.waterfall_action->isChecked();
    r["dialog_input"] = device_choice(dialog.inputs);
    r["dialog_output"] = device_choice(dialog.outputs);
    r["dialog_channel"] = dialog.channel->currentIndex();
    r["dialog_tone"] = dialog.tone->value();
    return r;
}

struct ReadCase {
    const char *name;
    const char *file; // the settings file's text; nullptr for no file at all
};

// Hand-edited files of every kind a key may meet: valid values, nulls, other types, values
// beyond the controls' ranges, fractions, numbers beyond the double range.
const ReadCase READ_CASES[] = {
    {"no_file", nullptr},
    {"empty_object", "{}"},
    {"typical",
     R"({"mute_default_off_applied": true, "input": 2, "output": 1, "channel": 1, "tone": 850,
         "language": "ru", "mute": true, "bandwidth": 500, "nr": 2, "carrier": 17380.0,
         "volume": 30, "gain": 150, "auto": false, "wpm": 25, "decoder": "standard",
         "nb": true, "waterfall": false})"},
    {"defaults",
     R"({"mute": false, "mute_default_off_applied": true, "carrier": 17200.0, "bandwidth": 220,
         "nr": 0, "input": null, "output": null, "channel": 0, "tone": 700, "language": "ja",
         "gain": 100, "volume": 50, "auto": true, "wpm": 12, "decoder": "precise",
         "nb": false, "waterfall": true})"},
    {"nulls",
     R"({"input": null, "output": null, "channel": null, "tone": null, "language": null,
         "mute": null, "mute_default_off_applied": null, "bandwidth": null, "nr": null,
         "carrier": null, "volume": null, "gain": null, "auto": null, "wpm": null,
         "decoder": null, "nb": null, "waterfall": null})"},
    {"nulls_after_migration",
     R"({"mute_default_off_applied": true, "input": null, "output": null, "channel": null,
         "tone": null, "language": null, "mute": null, "bandwidth": null, "nr": null,
         "carrier": null, "volume": null, "gain": null, "auto": null, "wpm": null,
         "decoder": null, "nb": null, "waterfall": null})"},
    {"texts",
     R"({"mute_default_off_applied": "yes", "input": "2", "output": "1", "channel": "1",
         "tone": "850", "language": "ru", "mute": "true", "bandwidth": "500", "nr": "2",
         "carrier": " 17380 ", "volume": "30", "gain": "150", "auto": "false", "wpm": "25",
         "decoder": "standard", "nb": "true", "waterfall": "false"})"},
    {"booleans_for_numbers",
     R"({"mute_default_off_applied": true, "input": true, "output": false, "channel": true,
         "tone": true, "bandwidth": true, "nr": true, "carrier": true, "volume": true,
         "gain": false, "wpm": true, "language": true, "decoder": false})"},
    {"numbers_for_booleans",
     R"({"mute_default_off_applied": 1, "mute": 1, "auto": 0, "nb": 1, "waterfall": 0})"},
    {"containers",
     R"({"mute_default_off_applied": [1], "input": [2], "output": {"index": 1},
         "channel": [1], "tone": [850], "language": ["ru"], "mute": [true],
         "bandwidth": [500], "nr": {}, "carrier": [17380], "volume": [], "gain": {},
         "auto": [], "wpm": [25], "decoder": ["standard"], "nb": {}, "waterfall": []})"},
    {"below_the_ranges",
     R"({"mute_default_off_applied": true, "input": -1, "output": -3, "channel": -1,
         "tone": 100, "bandwidth": 10, "nr": -2, "carrier": 100, "volume": -10,
         "gain": -20, "wpm": 1})"},
    {"above_the_ranges",
     R"({"mute_default_off_applied": true, "input": 99, "output": 5, "channel": 5,
         "tone": 5000, "bandwidth": 300, "nr": 7, "carrier": 20000, "volume": 150,
         "gain": 250, "wpm": 99})"},
    {"fractions",
     R"({"mute_default_off_applied": true, "input": 2.0, "output": 2.5, "channel": 0.9,
         "tone": 650.7, "bandwidth": 100.0, "nr": 2.7, "carrier": 17201.5, "volume": 49.9,
         "gain": 100.5, "wpm": 12.9})"},
    {"negative_fractions",
     R"({"mute_default_off_applied": true, "channel": -0.5, "tone": -0.5, "bandwidth": 220.5,
         "nr": -0.7, "carrier": 17200.5, "volume": -0.9, "gain": -1.5, "wpm": -0.5})"},
    {"exponents",
     R"({"mute_default_off_applied": true, "input": 3e0, "output": 1E0, "channel": 1e0,
         "tone": 8.5e2, "bandwidth": 5e2, "nr": 2e0, "carrier": 1.738e4, "volume": 3e1,
         "gain": 1.5e2, "wpm": 2.5e1})"},
    {"beyond_the_double_range",
     R"({"mute_default_off_applied": true, "input": 1e400, "output": -1e400, "channel": 1e400,
         "tone": 1e400, "bandwidth": 1e400, "nr": 1e400, "carrier": 1e400, "volume": 1e400,
         "gain": -1e400, "wpm": 1e400})"},
    {"beyond_the_integer_ranges",
     R"({"mute_default_off_applied": true, "input": 123456789012345678901234567890,
         "output": 4294967297, "channel": -123456789012345678901234567890,
         "tone": 123456789012345678901234567890, "nr": 4294967299,
         "carrier": 123456789012345678901234567890, "volume": 4294967346,
         "gain": -4294967196, "wpm": 123456789012345678901234567890})"},
    {"unknown_names",
     R"({"mute_default_off_applied": true, "language": "xx", "decoder": "Standard"})"},
    {"english", R"({"mute_default_off_applied": true, "language": "en"})"},
    {"repeated_keys",
     R"({"mute_default_off_applied": true, "tone": 600, "gain": 20, "tone": 800,
         "carrier": 17100.0, "carrier": "17300"})"},
    {"flag_false", R"({"mute_default_off_applied": false, "mute": true})"},
    {"flag_zero", R"({"mute_default_off_applied": 0, "mute": true})"},
    {"flag_empty_text", R"({"mute_default_off_applied": "", "mute": true})"},
    {"flag_fraction", R"({"mute_default_off_applied": 0.5, "mute": true})"},
    {"flag_text", R"({"mute_default_off_applied": "no", "mute": true})"},
    {"flag_empty_object", R"({"mute_default_off_applied": {}, "mute": true})"},
};

TEST(SettingsReads, EveryKeyReadsAsTheFixtureSays) {
    const std::optional<Settings> expected = parse_settings(fixture_text("reads.json"));
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(expected->size(), std::size(READ_CASES)) << "a case without its fixture";
    for (const ReadCase &c : READ_CASES) {
        SCOPED_TRACE(c.name);
        WindowRoot root;
        if (c.file != nullptr)
            root.write_settings_text(c.file);
        auto w = root.open();
        const SettingValue *want = expected->find(c.name);
        ASSERT_NE(want, nullptr);
        ASSERT_TRUE(want->is_object());
        const Settings got = readings(*w);
        ASSERT_EQ(got.size(), want->as_object().size());
        for (const auto &[key, value] : want->as_object())
            EXPECT_EQ(got.at(key), value) << key;
    }
}

// The audio settings dialog's OK: no devices chosen (so the result does not depend on the
// machine), the second channel and another tone. The restart that follows may warn on a
// machine without a sound card; the warning is answered.
void choose_audio_settings(MainWindow &w) {
    when_modal<SettingsDialog>([](SettingsDialog &dialog) {
        dialog.inputs->setCurrentIndex(0);
        dialog.outputs->setCurrentIndex(0);
        dialog.channel->setCurrentIndex(1);
        dialog.tone->setValue(850);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    closer.start(20);
    w.audio_settings();
}

// One gesture of a session and the fixture holding the file it leaves behind.
struct SessionStep {
    const char *fixture;
    std::function<void(MainWindow &)> act;
};

// Runs the steps on a window built on `start` (no file when null) and compares the settings
// file after each with its fixture.
void run_session(const char *folder, const char *start, const std::vector<SessionStep> &steps) {
    WindowRoot root;
    if (start != nullptr)
        root.write_settings_text(start);
    auto w = root.open();
    for (const SessionStep &step : steps) {
        SCOPED_TRACE(step.fixture);
        step.act(*w);
        EXPECT_EQ(root.settings_text(), fixture_text(std::filesystem::path(folder) / step.fixture));
    }
}

void close_window(MainWindow &w) {
    EXPECT_TRUE(w.close());
}

TEST(SettingsWrites, FirstStartWritesTheMuteDefaultThenTheControlsAtClose) {
    run_session("first_start", nullptr,
                {{"1_built.json", [](MainWindow &) {}}, {"2_closed.json", close_window}});
}

// A hand-edited file: keys the program does not know before, between and after its own, in an
// order of the user's, with numbers in forms of the user's. Every save point in turn.
TEST(SettingsWrites, EverySavePointKeepsTheFileAndAddsItsKeys) {
    const char *start = R"({"zz_first": {"nested": [1, 2.50, "x", null, true], "empty": {}},
        "wpm": 20, "tone": 650, "input": null, "note": "受信メモ – Привет \"quoted\"\\",
        "carrier": "17380", "volume": 1E1, "gain": -0, "big": 123456789012345678901234567890,
        "language": "en", "tiny": 1e-999, "huge": -1e400, "list": [], "mute": true})";
    run_session(
        "every_save_point", start,
        {
            {"01_built.json", [](MainWindow &) {}},
            {"02_tuned.json", [](MainWindow &w) { w.save_frequency(17301.5); }},
            {"03_bandwidth.json",
             [](MainWindow &w) { w.bandwidth->setCurrentIndex(w.bandwidth->findData(500)); }},
            {"04_nr.json", [](MainWindow &w) { w.nr->setCurrentIndex(2); }},
            {"05_language.json", [](MainWindow &w) { w.change_language("ru"); }},
            {"06_decoder.json",
             [](MainWindow &w) {
                 w.decoder_kind->setCurrentIndex(
                     w.decoder_kind->findData(QString::fromUtf8(DECODER_STANDARD.data())));
             }},
            {"07_blanker.json", [](MainWindow &w) { w.blanker->setChecked(true); }},
            {"08_waterfall.json", [](MainWindow &w) { w.waterfall_action->setChecked(false); }},
            {"09_audio.json", choose_audio_settings},
            {"10_closed.json",
             [](MainWindow &w) {
                 w.gain->setValue(150);
                 w.volume->setValue(30);
                 w.mute->setChecked(false);
                 w.auto_speed->setChecked(false);
                 w.speed->setValue(25);
                 close_window(w);
             }},
        });
}

// After the migration the file is not written at start; tuning writes the carrier alone, in
// its place, and the close the controls, also those of values the controls limited.
TEST(SettingsWrites, AMigratedFileIsWrittenOnlyAtItsSavePoints) {
    const char *start = R"({"mute": true, "language": "ja", "carrier": 17500.0,
        "mute_default_off_applied": 1, "volume": 150, "wpm": 3, "gain": "loud",
        "bandwidth": 300, "tone": 5000, "decoder": "other"})";
    run_session("migrated", start,
                {
                    {"1_built.json", [](MainWindow &) {}},
                    {"2_tuned.json", [](MainWindow &w) { w.save_frequency(16000.0); }},
                    {"3_closed.json", close_window},
                });
}

} // namespace
} // namespace telmir::test
