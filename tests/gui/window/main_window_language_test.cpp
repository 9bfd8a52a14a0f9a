// Switching the language of the running window, and the capture behind it.
#include "main_window_fixture.hpp"

#include <map>
#include <memory>
#include <tuple>

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "telmir/gui/widgets/plot.hpp"
#include "telmir/version.hpp"

namespace telmir::test {
namespace {

// What a binding's target shows right now.
QString shown(const Binding &b) {
    // The target has to be alive: the casts below are dereferenced unchecked, so a binding whose
    // widget was deleted must not be passed here.
    QObject *target = b.target.data();
    switch (b.kind) {
    case Binding::Kind::Text:
        // One kind covers three classes with no common text(), so each is tried in turn; what is
        // neither label nor button is taken as a menu action.
        if (auto *label = qobject_cast<QLabel *>(target))
            return label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(target))
            return button->text();
        // Captured sources hold no mnemonic, so the '&' has to go before the two can be compared.
        return without_mnemonic(qobject_cast<QAction *>(target)->text());
    case Binding::Kind::ToolTip:
        return qobject_cast<QWidget *>(target)->toolTip();
    case Binding::Kind::ItemText:
        // A combo box has one binding per item, told apart by its index.
        return qobject_cast<QComboBox *>(target)->itemText(b.index);
    }
    return {};
}

// The titles from left to right, so a comparison checks the order of the menus as well. Mnemonics
// are dropped, as they differ between languages.
QStringList menu_titles(MainWindow &w) {
    QStringList titles;
    for (QAction *action : w.menuBar()->actions())
        titles << without_mnemonic(action->text());
    return titles;
}

// A list instead of a single code, so that two checked entries, or none, fail the comparison too.
QStringList checked_codes(MainWindow &w) {
    QStringList codes;
    for (const auto &[code, action] : w.language_actions)
        if (action->isChecked())
            codes << QString::fromStdString(code);
    return codes;
}

// Japanese is the language of the captured sources, so a fresh window shows each binding's source
// unchanged. The texts noted then are compared by position after the switches, which relies on the
// binding list keeping its order and length.
TEST(LanguageSwitch, JapaneseEnglishJapaneseRestoresEveryCapturedText) {
    WindowRoot root;
    auto w = root.open();
    // Picks 500 Hz, the fourth width, so that the last check can tell a kept selection from one
    // reset to the first item.
    w->bandwidth->setCurrentIndex(3);
    std::vector<QString> before;
    for (const Binding &b : w->_bindings) {
        before.push_back(shown(b));
        EXPECT_EQ(shown(b), b.source);
    }

    w->change_language("en");
    EXPECT_EQ(w->output_test->text(), QStringLiteral("Test OUT"));
    EXPECT_EQ(menu_titles(*w), (QStringList{"File", "Settings", "Language", "Help"}));
    EXPECT_EQ(w->fft->toolTip().left(5), QStringLiteral("Click"));
    EXPECT_EQ(w->nr->itemText(0), QStringLiteral("Off"));
    std::size_t changed = 0;
    // Adds one for each binding that reads differently now. A text that is the same in both
    // languages adds nothing, which is why the check below asks for a lower bound and not for the
    // full number.
    for (std::size_t i = 0; i < before.size(); ++i)
        changed += shown(w->_bindings[i]) != before[i] ? 1 : 0;
    EXPECT_GT(changed, 25u);

    // Goes back to Japanese by way of a third language: a switch that looked up the text on
    // display, instead of the captured source, would be searching with English words here.
    w->change_language("ru");
    EXPECT_EQ(w->output_test->text(), QStringLiteral("Тест OUT"));

    w->change_language("ja");
    EXPECT_EQ(w->output_test->text(), QStringLiteral("出力テスト"));
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(shown(w->_bindings[i]), before[i]) << before[i].toStdString();
    EXPECT_EQ(menu_titles(*w), (QStringList{"ファイル", "設定", "Language", "ヘルプ"}));
    // Only texts change: item data and the selection stay.
    const int widths[] = {50, 100, 220, 500, 1000};
    // The number behind an item is its meaning and the text only its label; refilling the boxes to
    // translate them could lose both the numbers and the selection.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w->bandwidth->itemData(i).toInt(), widths[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w->nr->itemData(i).toInt(), i);
    EXPECT_EQ(w->bandwidth->currentIndex(), 3);
}

// Counts bindings by object and kind. An object bound twice gives 2, and one without a binding
// gives 0, because the map's operator[] creates a missing entry as zero.
TEST(LanguageSwitch, BindingsCoverStaticTextsAndSkipTheExcludedWidgets) {
    WindowRoot root;
    auto w = root.open();
    std::map<std::pair<const QObject *, Binding::Kind>, int> count;
    QStringList sources;
    for (const Binding &b : w->_bindings) {
        ++count[{b.target.data(), b.kind}];
        sources << b.source;
    }
    using K = Binding::Kind;
    for (const QObject *tipped :
         {static_cast<QObject *>(w->fft), static_cast<QObject *>(w->mute),
          static_cast<QObject *>(w->volume), static_cast<QObject *>(w->bandwidth),
          static_cast<QObject *>(w->nr)})
        EXPECT_EQ((count[{tipped, K::ToolTip}]), 1) << tipped->metaObject()->className();
    // One binding for each bandwidth and each noise reduction level.
    EXPECT_EQ((count[{w->bandwidth, K::ItemText}]), 5);
    EXPECT_EQ((count[{w->nr, K::ItemText}]), 4);
    for (const QObject *texted :
         {static_cast<QObject *>(w->auto_speed), static_cast<QObject *>(w->mute),
          static_cast<QObject *>(w->output_test), static_cast<QObject *>(w->realtime),
          static_cast<QObject *>(w->help_menu->menuAction()),
          static_cast<QObject *>(w->language_menu->menuAction())})
        EXPECT_EQ((count[{texted, K::Text}]), 1);
    // Status, level, record button and the frequency texts change with the running state. Were
    // they bound, a switch would put back the text captured at the start in place of the current
    // one.
    for (const QObject *excluded :
         {static_cast<QObject *>(w->status), static_cast<QObject *>(w->level),
          static_cast<QObject *>(w->rec), static_cast<QObject *>(w->gaintext),
          static_cast<QObject *>(w->speedtext), static_cast<QObject *>(w->volume_text),
          static_cast<QObject *>(w->frequency_label), static_cast<QObject *>(w->wave_title)}) {
        for (K kind : {K::Text, K::ToolTip, K::ItemText})
            EXPECT_EQ((count[{excluded, kind}]), 0);
    }
    // The count compares whole strings, so "BW" is not found inside a longer text, and a label
    // captured twice fails as well.
    for (const char *label : {"入力調整（DSP）", "OUT音量", "受信フィルター", "BW", "NR",
                              "FFTスペクトラム 16.5–17.9 kHz", "CWデコード（推定・誤判定あり）",
                              "終了", "TELMIRについて", "日本語", "English", "Русский"})
        EXPECT_EQ(sources.count(QString::fromUtf8(label)), 1) << label;
    // A lower bound, since any other captured object with an empty text counts here too.
    EXPECT_GE(sources.count(QString()), 2) << "the two menu separators";
}

// Qt's own texts follow as well: the standard buttons of the dialogs and the decode pane's
// context menu (from Qt's translations for ja and ru).
TEST(LanguageSwitch, QtsOwnTextsFollowTheSwitch) {
    WindowRoot root;
    auto w = root.open();
    // English comes last on purpose: its texts are the ones built into Qt, so they appear only if
    // the Japanese translation before them was taken out again.
    const std::vector<std::tuple<const char *, const char *, const char *>> cases = {
        {"ru", "Отмена", "Копировать"}, {"ja", "キャンセル", "コピー"}, {"en", "Cancel", "Copy"}};
    for (const auto &[code, cancel, copy] : cases) {
        SCOPED_TRACE(code);
        w->change_language(code);
        // Box and menu are built anew in each round, after the switch, so they take their texts
        // from the translation in force then.
        const QDialogButtonBox box(QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(cancel));
        // The caller owns the menu this returns.
        const std::unique_ptr<QMenu> menu(w->decoded->createStandardContextMenu());
        QStringList entries;
        for (const QAction *action : menu->actions())
            entries << action->text();
        // Looks for the word only, because Qt's entries also carry a mnemonic and may carry the
        // shortcut.
        EXPECT_TRUE(entries.join(QLatin1Char('|')).contains(QString::fromUtf8(copy)))
            << entries.join(QLatin1Char('|')).toStdString();
    }
}

// These texts have no binding, so the window must rebuild them from their current values: the
// overrun count, the input level, the recording state and the frequency.
TEST(LanguageSwitch, RuntimeTextsFollowTheSwitchWithTheirValues) {
    WindowRoot root;
    auto w = root.open();
    // The tick turns this count into the status text, whose 5 must then survive each switch.
    w->dropped = 5;
    w->tick();
    w->statusBar()->showMessage(QStringLiteral("temporary"));
    w->toggle_record();

    w->change_language("ru");
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / переполнение аудио 5"));
    // No audio has been put in yet, so the level is the logarithm of zero.
    EXPECT_EQ(w->level->text(), QStringLiteral("Вход −∞ дБFS"));
    EXPECT_EQ(w->rec->text(), QStringLiteral("■ STOP"));
    // The temporary message is cleared by the switch, not translated.
    EXPECT_EQ(w->statusBar()->currentMessage(), QString());
    EXPECT_EQ(w->windowTitle(),
              QStringLiteral("TELMIR %1 — SAQ 17.200 kHz Receiver").arg(telmir::VERSION));
    // The header in Russian units and numbers; the window title stays as the task bar shows it.
    EXPECT_EQ(w->frequency_label->text(), QStringLiteral("17,200 кГц  /  CW  /  48 кГц PCM"));
    EXPECT_EQ(w->wave_title->text(), QStringLiteral("Огибающая 17,200 кГц / время"));

    w->change_language("en");
    EXPECT_EQ(w->frequency_label->text(), QStringLiteral("17.200 kHz  /  CW  /  48 kHz PCM"));
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / audio overrun 5"));
    EXPECT_EQ(w->level->text(), QStringLiteral("Input −∞ dBFS"));
    EXPECT_EQ(w->wave_title->text(), QStringLiteral("17.200 kHz envelope / time"));
    // Samples at full scale: 20·log10(1.0) is 0.0 dBFS, and the clip mark is added.
    put_block(*w, std::vector<float>(2048, 1.0f));
    w->tick();
    EXPECT_EQ(w->level->text(), QStringLiteral("Input 0.0 dBFS  CLIP!"));
    // Ends the recording started above, so the button must come back as REC and not as the STOP it
    // showed during the earlier switches.
    w->toggle_record();
    w->change_language("ja");
    EXPECT_EQ(w->rec->text(), QStringLiteral("● REC"));
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / audio overrun 5"));
}

TEST(LanguageSwitch, OneActionIsCheckedAndTheCodeIsStored) {
    WindowRoot root;
    auto w = root.open();
    EXPECT_EQ(checked_codes(*w), QStringList{"ja"});
    EXPECT_TRUE(w->language_group->isExclusive());

    w->language_actions[2].second->trigger(); // the menu's "Русский"
    EXPECT_EQ(checked_codes(*w), QStringList{"ru"});
    EXPECT_EQ(root.saved().at("language"), "ru");

    // With the file gone, the code read below can only have been written by the second trigger.
    // That trigger changes no check mark in an exclusive group, so storing must not depend on a
    // change of state.
    std::filesystem::remove(root.settings_file());
    w->language_actions[2].second->trigger(); // the current language again: still stored
    EXPECT_EQ(checked_codes(*w), QStringList{"ru"});
    EXPECT_EQ(root.saved().at("language"), "ru");

    // An unknown code falls back to Japanese, and the fallback is what gets stored, not "xx".
    w->change_language("xx");
    EXPECT_EQ(checked_codes(*w), QStringList{"ja"});
    EXPECT_EQ(root.saved().at("language"), "ja");
}

TEST(LanguageSwitch, StoredLanguageIsShownAtStartAndUnknownCodesGiveJapanese) {
    struct Case {
        const char *json;
        const char *code;
        const char *output_test;
    };
    const Case cases[] = {{R"("en")", "en", "Test OUT"},
                          {R"("ru")", "ru", "Тест OUT"},
                          {R"("de")", "ja", "出力テスト"},
                          {"null", "ja", "出力テスト"},
                          {"7", "ja", "出力テスト"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        WindowRoot root;
        // The case's text goes in as raw JSON, so the quotes of "en" are part of it, while null
        // and 7 give {"language": null} and {"language": 7}, values that are not strings at all.
        root.write_settings_text(std::string(R"({"language": )") + c.json + "}");
        auto w = root.open();
        EXPECT_EQ(w->i18n.code(), c.code);
        EXPECT_EQ(checked_codes(*w), QStringList{QString::fromUtf8(c.code)});
        EXPECT_EQ(w->output_test->text(), QString::fromUtf8(c.output_test));
        // The captured sources are Japanese whatever language the window starts in.
        for (const Binding &b : w->_bindings)
            if (b.target == w->output_test && b.kind == Binding::Kind::Text) {
                // The capture must come before the first translation. Starting in English, it
                // would otherwise hold "Test OUT", and no switch could find the Japanese text
                // again.
                EXPECT_EQ(b.source, QStringLiteral("出力テスト"));
            }
    }
}

// Builds a small tree by hand to pin down the order of capture: depth first, children as they were
// added, an object's text before its tooltip, and combo items by index.
TEST(WidgetBindings, CapturesInTreeOrderAndSkipsOnlyExcludedObjects) {
    QWidget parent;
    auto *layout = new QVBoxLayout(&parent);
    auto *title = new QLabel(QStringLiteral("見出し"));
    auto *excluded = new QLabel(QStringLiteral("除外"));
    excluded->setToolTip(QStringLiteral("除外の説明"));
    auto *inner = new QWidget;
    auto *button = new QPushButton(QStringLiteral("出力テスト"), inner);
    button->setToolTip(QStringLiteral("{count} 件"));
    auto *combo = new QComboBox;
    combo->addItem(QStringLiteral("OFF"), 0);
    combo->addItem(QStringLiteral("弱"), 1);
    layout->addWidget(title);
    layout->addWidget(excluded);
    layout->addWidget(inner);
    layout->addWidget(combo);
    // Excluding a widget leaves out its own text and tooltip but not its children, so this label
    // is still expected.
    auto *child_of_excluded = new QLabel(QStringLiteral("中"), excluded);

    const auto bindings = widget_bindings(&parent, {excluded});
    std::vector<std::pair<const QObject *, QString>> got;
    got.reserve(bindings.size());
    for (const Binding &b : bindings)
        got.emplace_back(b.target.data(), b.source);
    // The button comes before the combo box because its parent, inner, was added first; inner
    // itself has no text and gives no entry.
    const std::vector<std::pair<const QObject *, QString>> expected{
        {title, "見出し"},      {child_of_excluded, "中"},
        {button, "出力テスト"}, {button, "{count} 件"},
        {combo, "OFF"},         {combo, "弱"}};
    EXPECT_EQ(got, expected);

    // Translated into English; a text without an entry stays, braces and all.
    WindowRoot root;
    Language english(root.path(), "en");
    translate_widgets(&parent, english);
    EXPECT_EQ(button->text(), QStringLiteral("Test OUT"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("{count} 件"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Off"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Low"));
    EXPECT_EQ(combo->itemData(1).toInt(), 1);

    // A binding whose widget is gone does nothing.
    const Binding &stale = bindings.front();
    // Deleting the label also takes it out of its parent, so the parent does not delete it again.
    // The binding's pointer to it becomes null.
    delete title;
    // There is nothing to compare: the test passes if this call returns without touching the
    // deleted label.
    stale.apply(QStringLiteral("x"));
}

} // namespace
} // namespace telmir::test
