// Choosing the decoder in the speed band: the setting `decoder`, the box and its texts.
#include "main_window_fixture.hpp"

#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>

#include "telmir/core/decode/morse.hpp"
#include "telmir/core/decode/precise/precise_decoder.hpp"

namespace telmir::test {
namespace {

// The name of the decoder the window is running.
std::string running(const MainWindow &w) {
    return std::string(decoder_name(w.pipeline.decoder()));
}

// Reads the data key of the selected item rather than its visible text, so the result compares
// directly with decoder names and setting values in whatever language the box is shown.
std::string chosen(const MainWindow &w) {
    return w.decoder_kind->currentData().toString().toStdString();
}

// Whatever is stored, the window starts with a known decoder, shows it and stores it at close.
TEST(DecoderChoice, StoredValueChoosesTheDecoderAndIsStoredAtClose) {
    struct Case {
        const char *what;
        // An empty optional leaves the key out of the settings, which differs from the "null"
        // case, where the key is present and holds a null value.
        std::optional<SettingValue> stored;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, "precise"},
        {"standard", SettingValue("standard"), "standard"},
        {"precise", SettingValue("precise"), "precise"},
        {"unknown name", SettingValue("bogus"), "precise"},
        {"other case", SettingValue("Standard"), "precise"},
        {"number", SettingValue(1), "precise"},
        {"null", SettingValue(nullptr), "precise"},
    };
    for (const Case &c : cases) {
        // Each case gets its own root, because closing the window stores a decoder name that the
        // next case would otherwise start from.
        WindowRoot root;
        Settings cfg;
        if (c.stored)
            cfg["decoder"] = *c.stored;
        root.write_settings(cfg);
        auto w = root.open();
        EXPECT_EQ(running(*w), c.expected) << c.what;
        EXPECT_EQ(chosen(*w), c.expected) << c.what;
        // Closing comes before reading the file back: a stored "Standard", for example, starts the
        // precise decoder and is expected to be replaced by "precise" on disk.
        EXPECT_TRUE(w->close()) << c.what;
        EXPECT_EQ(root.saved().at("decoder"), SettingValue(c.expected)) << c.what;
    }
}

// A new choice runs at once with the receiver's frequency and speed controls, and is saved.
TEST(DecoderChoice, ChangingTheBoxReplacesTheDecoderAndSavesIt) {
    WindowRoot root;
    auto w = root.open();
    // Frequency and speed are set while the default precise decoder runs, so the standard one
    // chosen below can show these values only if the switch carries them over.
    w->tune_frequency(17300.0);
    w->auto_speed->setChecked(false);
    w->speed->setValue(20);

    w->decoder_kind->setCurrentIndex(w->decoder_kind->findData(QStringLiteral("standard")));
    // An assertion that stops the test here, since the pointer dereferenced next is null when the
    // standard decoder is not the one running.
    ASSERT_EQ(running(*w), "standard");
    const MorseDecoder &standard = *w->pipeline.morse_decoder();
    EXPECT_EQ(standard.wpm(), 20);
    EXPECT_FALSE(standard.auto_speed());
    EXPECT_EQ(root.saved().at("decoder"), SettingValue("standard"));

    w->decoder_kind->setCurrentIndex(w->decoder_kind->findData(QStringLiteral("precise")));
    ASSERT_EQ(running(*w), "precise");
    const PreciseDecoder &precise = *w->pipeline.precise_decoder();
    // The frequency was set two decoder changes earlier, so this also shows that it survived the
    // time the standard decoder was running.
    EXPECT_EQ(precise.carrier(), 17300.0);
    EXPECT_EQ(precise.wpm(), 20);
    EXPECT_FALSE(precise.auto_speed());
    EXPECT_EQ(root.saved().at("decoder"), SettingValue("precise"));
}

TEST(DecoderChoice, TextsFollowTheLanguageAndComeBack) {
    struct Texts {
        std::string language;
        QString standard;
        QString precise;
        QString tooltip;
    };
    // English and Japanese each come up twice, and Japanese is reached once from Russian and once
    // from English, so a text left over from the previous language shows up as a mismatch.
    const std::vector<Texts> steps = {
        {"en", QStringLiteral("Standard"), QStringLiteral("Precise"),
         QStringLiteral("Decoder type")},
        {"ru", QStringLiteral("Стандартный"), QStringLiteral("Точный"),
         QStringLiteral("Тип декодера")},
        {"ja", QStringLiteral("標準"), QStringLiteral("高精度"),
         QStringLiteral("デコーダーの種類")},
        {"en", QStringLiteral("Standard"), QStringLiteral("Precise"),
         QStringLiteral("Decoder type")},
        {"ja", QStringLiteral("標準"), QStringLiteral("高精度"),
         QStringLiteral("デコーダーの種類")},
    };
    WindowRoot root;
    auto w = root.open();
    const QComboBox &box = *w->decoder_kind;
    for (const Texts &t : steps) {
        w->change_language(t.language);
        // Items are looked up by key, not position. A missing key gives index -1, whose item text
        // is empty, so the text comparison below fails.
        const int standard = box.findData(QStringLiteral("standard"));
        const int precise = box.findData(QStringLiteral("precise"));
        EXPECT_EQ(box.itemText(standard), t.standard) << t.language;
        EXPECT_EQ(box.itemText(precise), t.precise) << t.language;
        EXPECT_EQ(box.toolTip(), t.tooltip) << t.language;
        EXPECT_EQ(chosen(*w), "precise") << "switching the language changes no choice";
    }
}

} // namespace
} // namespace telmir::test
