// The audio settings dialog: device lists, preselection, rows, values, translation, and the
// window's menu handler around it.
#include "telmir/gui/dialogs/settings_dialog.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "../window/main_window_fixture.hpp"

namespace telmir::test {
namespace {

// A device list as PortAudio might give it.
const std::vector<AudioDevice> DEVICES = {
    {0, "Microphone", "Windows WASAPI", 2, 0},
    {1, "Speakers", "Windows WASAPI", 0, 8},
    {2, "Headset", "MME", 1, 2},
    {3, "Line In", "Windows WASAPI", 2, 0},
    {4, "HDMI", "Windows WASAPI", 0, 2},
};

// Texts of all rows in order, so that one comparison covers content, order and count.
QStringList items(const QComboBox *list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// The device index stored with each row. The "none" item holds an invalid QVariant, which keeps it
// apart from device 0.
QList<QVariant> data_of(const QComboBox *list) {
    QList<QVariant> data;
    for (int i = 0; i < list->count(); ++i)
        data << list->itemData(i);
    return data;
}

class SettingsDialogTest : public testing::Test {
protected:
    WindowRoot root;
    // Declared after root because its initializer uses root.path(); members are built in the order
    // of declaration.
    Language ja{root.path(), "ja"};
};

// The last two numbers of a device are its input and output channels, and a device is listed where
// its count is above zero. Headset, with 1 and 2, is in both lists; Speakers, with 0 and 8, only
// among the outputs. The number in the text is the device index and not the row: device 4 stands
// in output row 3.
TEST_F(SettingsDialogTest, ListsDevicesByDirectionAfterTheirNoneItems) {
    SettingsDialog dialog(Settings(), ja, DEVICES);
    EXPECT_EQ(items(dialog.inputs),
              (QStringList{"入力デバイスなし", "0: Microphone [Windows WASAPI]", "2: Headset [MME]",
                           "3: Line In [Windows WASAPI]"}));
    EXPECT_EQ(data_of(dialog.inputs), (QList<QVariant>{QVariant(), 0, 2, 3}));
    EXPECT_EQ(items(dialog.outputs),
              (QStringList{"出力デバイスなし", "1: Speakers [Windows WASAPI]", "2: Headset [MME]",
                           "4: HDMI [Windows WASAPI]"}));
    EXPECT_EQ(data_of(dialog.outputs), (QList<QVariant>{QVariant(), 1, 2, 4}));
    EXPECT_EQ(items(dialog.channel), (QStringList{"1 (モノラル/左)", "2 (右)"}));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Audio IN / OUT 設定"));
    EXPECT_EQ(dialog.size(), QSize(560, 280));
}

TEST_F(SettingsDialogTest, RowsButtonsAndTheToneBox) {
    SettingsDialog dialog(Settings(), ja, DEVICES);
    auto *form = qobject_cast<QFormLayout *>(dialog.layout());
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->rowCount(), 6);
    // Valid for rows 0 to 4 only. Row 5 holds the buttons across both columns and has no label, so
    // the lookup would give a null pointer.
    const auto label = [&](int row) {
        return qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    };
    const auto field = [&](int row) { return form->itemAt(row, QFormLayout::FieldRole)->widget(); };
    EXPECT_EQ(label(0), QStringLiteral("Audio IN:"));
    EXPECT_EQ(field(0), dialog.inputs);
    EXPECT_EQ(label(1), QStringLiteral("入力チャンネル:"));
    EXPECT_EQ(field(1), dialog.channel);
    EXPECT_EQ(label(2), QStringLiteral("Audio OUT:"));
    EXPECT_EQ(field(2), dialog.outputs);
    EXPECT_EQ(label(3), QStringLiteral("CWトーン:"));
    EXPECT_EQ(field(3), dialog.tone);
    EXPECT_EQ(label(4), QStringLiteral("録音/処理サンプルレート:"));
    EXPECT_EQ(qobject_cast<QLabel *>(field(4))->text(), QStringLiteral("48,000 Hz（固定）"));
    // A widget that spans the row is found under SpanningRole and not under FieldRole.
    auto *buttons =
        qobject_cast<QDialogButtonBox *>(form->itemAt(5, QFormLayout::SpanningRole)->widget());
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));

    EXPECT_EQ(dialog.tone->minimum(), 400);
    EXPECT_EQ(dialog.tone->maximum(), 1000);
    EXPECT_EQ(dialog.tone->singleStep(), 50);
    EXPECT_EQ(dialog.tone->suffix(), QStringLiteral(" Hz"));
    EXPECT_EQ(dialog.tone->value(), 700);
    // One step up from the default: 700 + 50 = 750.
    dialog.tone->stepUp();
    EXPECT_EQ(dialog.tone->value(), 750);
    // A typed value off the steps is taken as typed.
    auto *edit = dialog.tone->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    // Selecting the old text makes the typed digits replace it; otherwise they would be added to
    // "750 Hz".
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("730"));
    // Makes the spin box take over the typed text without Enter or a change of focus. The result
    // must be 730, not the nearest step of 50.
    dialog.tone->interpretText();
    EXPECT_EQ(dialog.values()["tone"], SettingValue(730));
}

TEST_F(SettingsDialogTest, PreselectsWhatTheStoredValuesNameNow) {
    // The settings to open with and what the widgets must then show. The two device numbers are
    // rows in the lists, with 0 for "none", not device indices.
    struct Case {
        const char *what;
        Settings cfg;
        int input_row;
        int output_row;
        int channel;
        int tone;
    };
    // Stored devices are looked up by index: output 4 is found in row 3. A device that lacks the
    // direction counts as not found, so input 1 (Speakers) and output 0 (Microphone) both give row
    // 0. Output 2.5 is not cut down to device 2, which would be row 2. Channel and tone behave
    // differently: a number out of range goes to the nearest limit (channel 5 to 1, tone 1200 to
    // 1000, tone 10 to 400), while a wrong type gives the defaults 0 and 700.
    const std::vector<Case> cases = {
        {"nothing stored", Settings(), 0, 0, 0, 700},
        {"devices and values",
         {{"input", 2}, {"output", 4}, {"channel", 1}, {"tone", 900}},
         2,
         3,
         1,
         900},
        {"an input without input channels", {{"input", 1}, {"output", 0}}, 0, 0, 0, 700},
        {"indices no longer listed", {{"input", 17}, {"output", -1}}, 0, 0, 0, 700},
        {"null devices", {{"input", nullptr}, {"output", nullptr}}, 0, 0, 0, 700},
        {"values of the wrong type",
         {{"input", "3"}, {"output", 2.5}, {"channel", "right"}, {"tone", "high"}},
         0,
         0,
         0,
         700},
        {"values out of range", {{"channel", 5}, {"tone", 1200}}, 0, 0, 1, 1000},
        {"a tone below the range", {{"channel", -1}, {"tone", 10}}, 0, 0, 0, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SettingsDialog dialog(c.cfg, ja, DEVICES);
        EXPECT_EQ(dialog.inputs->currentIndex(), c.input_row);
        EXPECT_EQ(dialog.outputs->currentIndex(), c.output_row);
        EXPECT_EQ(dialog.channel->currentIndex(), c.channel);
        EXPECT_EQ(dialog.tone->value(), c.tone);
    }
}

TEST_F(SettingsDialogTest, ValuesHoldTheFourKeysInOrder) {
    SettingsDialog dialog({{"input", 3}, {"output", 1}, {"channel", 1}, {"tone", 1200}}, ja,
                          DEVICES);
    // The values are read back from the widgets, so the tone of 1200 returns as 1000, the upper
    // limit of the box.
    EXPECT_EQ(dialog.values(),
              (Settings{{"input", 3}, {"output", 1}, {"channel", 1}, {"tone", 1000}}));
    // Row 0 means null for a device but the number 0 for the channel, whose list has no "none"
    // item.
    dialog.inputs->setCurrentIndex(0);
    dialog.outputs->setCurrentIndex(0);
    dialog.channel->setCurrentIndex(0);
    EXPECT_EQ(dialog.values(),
              (Settings{{"input", nullptr}, {"output", nullptr}, {"channel", 0}, {"tone", 1000}}));
}

// Without the audio library the lists hold their "none" items only.
TEST_F(SettingsDialogTest, NoDevicesLeaveTheNoneItems) {
    SettingsDialog dialog({{"input", 3}, {"output", 1}}, ja, {});
    EXPECT_EQ(dialog.inputs->count(), 1);
    EXPECT_EQ(dialog.outputs->count(), 1);
    // The stored indices 3 and 1 are not kept: a device that is not in the list reads back as
    // null.
    EXPECT_TRUE(dialog.values()["input"].is_null());
    EXPECT_TRUE(dialog.values()["output"].is_null());
}

TEST_F(SettingsDialogTest, ComesUpInTheCurrentLanguage) {
    // Used in place of the fixture's Japanese one, with the same root.
    Language en(root.path(), "en");
    SettingsDialog dialog(Settings(), en, DEVICES);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Audio IN / OUT Settings"));
    EXPECT_EQ(items(dialog.channel), (QStringList{"1 (mono/left)", "2 (right)"}));
    EXPECT_EQ(items(dialog.inputs).first(), QStringLiteral("No input device"));
    EXPECT_EQ(items(dialog.outputs).first(), QStringLiteral("No output device"));
    // Device names have no entries and stay as PortAudio gives them; the data is untouched.
    EXPECT_EQ(dialog.inputs->itemText(3), QStringLiteral("3: Line In [Windows WASAPI]"));
    // The same indices as in Japanese: the language changes what a row shows, not the device it
    // stands for.
    EXPECT_EQ(data_of(dialog.inputs), (QList<QVariant>{QVariant(), 0, 2, 3}));
    // Collects every label in the dialog, the fixed sample rate included, so an additional or
    // untranslated one fails the comparison.
    QStringList labels;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    EXPECT_EQ(labels, (QStringList{"Audio IN:", "Input channel:", "Audio OUT:", "CW tone:",
                                   "Recording/processing sample rate:", "48,000 Hz (fixed)"}));
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
}

// Presses a button of the next modal dialog once it is up, after `change` has worked on it.
template <class F> void answer_dialog(QDialogButtonBox::StandardButton button, F change) {
    // A zero timer fires when an event loop next runs, which is the loop of the dialog opened
    // after this call. So this must be called before the dialog opens, and button and change are
    // captured by value because this function has returned by then.
    QTimer::singleShot(0, [button, change] {
        auto *dialog = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Changes come before the click, which closes the dialog.
        change(*dialog);
        dialog->findChild<QDialogButtonBox *>()->button(button)->click();
    });
}

// OK merges the values, applies the tone, saves and restarts the streams; here without a
// device, so the restart ends in the warning, after the settings were saved.
TEST(AudioSettingsMenu, OkStoresAppliesAndRestarts) {
    WindowRoot root;
    // "keep" is a key the dialog does not know; it must survive the merge. Input 42 must not, as
    // the dialog replaces its own four keys.
    root.write_settings({{"mute_default_off_applied", true}, {"keep", 1}, {"input", 42}});
    auto w = root.open();
    // The dialog must work with the window's own language object, hence the comparison of
    // addresses and not of contents.
    answer_dialog(QDialogButtonBox::Ok, [window = w.get()](SettingsDialog &dialog) {
        EXPECT_EQ(dialog.i18n, &window->i18n);
        EXPECT_EQ(dialog.parentWidget(), window);
        dialog.tone->setValue(850);
        dialog.channel->setCurrentIndex(1);
    });
    QTimer closer; // answers the restart's warning on a machine without a sound card
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    // Fires every 20 ms and acts only on a message box. The settings dialog fails the cast and is
    // left to the handler above.
    closer.start(20);
    // Returns after the dialog, and the warning if there is one, has been closed, so the results
    // can be checked directly.
    w->audio_settings();
    const Settings saved = root.saved();
    EXPECT_TRUE(saved.at("input").is_null()) << "device 42 is not listed: none is chosen";
    EXPECT_TRUE(saved.at("output").is_null());
    EXPECT_EQ(saved.at("channel"), SettingValue(1));
    EXPECT_EQ(saved.at("tone"), SettingValue(850));
    EXPECT_EQ(saved.at("keep"), SettingValue(1));
    // Saving is not enough: the tone and the channel must also have reached the running signal
    // processing and the audio side.
    EXPECT_DOUBLE_EQ(w->proc.tone(), 850.0);
    EXPECT_EQ(w->audio.channel.load(), 1);
    // The restart ran and reported (receiving, or the warning on a machine without a card).
    EXPECT_NE(w->status->text(), QStringLiteral("準備中"));
}

TEST(AudioSettingsMenu, CancelChangesNothing) {
    WindowRoot root;
    // Compared as text afterwards, so even a rewrite with equal values would show, through other
    // spacing or through the keys "output" and "channel" that are absent here.
    const std::string text = R"({"mute_default_off_applied":true,"tone":600,"input":null})";
    root.write_settings_text(text);
    auto w = root.open();
    // Checks that the stored 600 arrived, then changes it to 900 so that Cancel has something to
    // discard.
    answer_dialog(QDialogButtonBox::Cancel, [](SettingsDialog &dialog) {
        EXPECT_EQ(dialog.tone->value(), 600);
        dialog.tone->setValue(900);
    });
    w->audio_settings();
    EXPECT_EQ(root.settings_text(), text);
    EXPECT_EQ(w->cfg["tone"], 600);
    EXPECT_DOUBLE_EQ(w->proc.tone(), 600.0);
    // Still the text from before any start of the streams, whereas the OK test requires it to have
    // changed; so Cancel restarts nothing.
    EXPECT_EQ(w->status->text(), QStringLiteral("準備中"));
}

} // namespace
} // namespace telmir::test
