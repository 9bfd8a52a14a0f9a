/*
 * Lets the user pick audio devices, input channel and monitor tone, and carries them between a
 * settings map and the widgets. Both constructors settle the language first and then share
 * `_build`, which fills the widgets from the map, writes their texts in the source language and
 * translates them at the end. Device choices travel as item data, not as row numbers, and a
 * missing device is the item without data. Nothing is written back until the caller asks for the
 * values.
 */
#include "telmir/gui/dialogs/settings_dialog.hpp"

#include <algorithm>
#include <string_view>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "telmir/core/io/settings_table.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/gui/common/retranslate.hpp"

namespace telmir {

namespace {

constexpr int TONE_STEP = 50;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The "none" item first, without data, then every device with channels in that direction.
QComboBox *device_list(std::string_view none, const std::vector<AudioDevice> &devices, bool input) {
    // Created without a parent; adding the row to the form later hands it to the dialog.
    auto *list = new QComboBox;
    list->addItem(qs(none));
    for (const AudioDevice &device : devices) {
        if ((input ? device.max_input_channels : device.max_output_channels) > 0)
            list->addItem(device_item_text(device), device.index);
    }
    return list;
}

// The item the stored index names now, or the "none" item when it names none of the list.
void preselect(QComboBox *list, const std::optional<int> &stored) {
    // findData gives -1 for an index not listed, which becomes row 0. With rows none, 3 and 7, a
    // stored 7 selects row 2 and a stored 5 selects "none".
    const int found = stored ? list->findData(*stored) : -1;
    list->setCurrentIndex(std::max(found, 0));
}

} // namespace

QString device_item_text(const AudioDevice &device) {
    // The name and host API go in together, so a "%3" inside a device name is not taken for a
    // placeholder.
    return QStringLiteral("%1: %2 [%3]")
        .arg(device.index)
        .arg(QString::fromStdString(device.name), QString::fromStdString(device.host_api));
}

SettingsDialog::SettingsDialog(const Settings &cfg, QWidget *parent)
    : QDialog(parent),
      _own_language(std::make_unique<Language>(data_root(), stored(cfg, keys::LANGUAGE))) {
    // `_build` translates through `i18n`, so it must be set before that call.
    i18n = _own_language.get();
    _build(cfg, list_devices());
}

SettingsDialog::SettingsDialog(const Settings &cfg, const Language &language,
                               const std::vector<AudioDevice> &devices, QWidget *parent)
    : QDialog(parent), i18n(&language) {
    _build(cfg, devices);
}

void SettingsDialog::_build(const Settings &cfg, const std::vector<AudioDevice> &devices) {
    setWindowTitle(QString::fromStdString(i18n->text("Audio IN / OUT 設定")));
    resize(560, 280);
    auto *form = new QFormLayout(this);

    inputs = device_list("入力デバイスなし", devices, true);
    outputs = device_list("出力デバイスなし", devices, false);
    preselect(inputs, stored(cfg, keys::INPUT));
    preselect(outputs, stored(cfg, keys::OUTPUT));

    channel = new QComboBox;
    channel->addItem(qs("1 (モノラル/左)"));
    channel->addItem(qs("2 (右)"));
    // A hand-edited channel beyond the two shows the nearer one.
    channel->setCurrentIndex(keys::CHANNEL.limited(stored(cfg, keys::CHANNEL)));

    tone = new QSpinBox;
    // The range comes before the value: a spin box starts at 0 to 99 and would cut a larger tone
    // down to 99.
    tone->setRange(keys::TONE.min, keys::TONE.max);
    tone->setSingleStep(TONE_STEP);
    tone->setSuffix(QStringLiteral(" Hz"));
    tone->setValue(stored(cfg, keys::TONE));

    form->addRow(new QLabel(qs("Audio IN:")), inputs);
    form->addRow(new QLabel(qs("入力チャンネル:")), channel);
    form->addRow(new QLabel(qs("Audio OUT:")), outputs);
    form->addRow(new QLabel(qs("CWトーン:")), tone);
    form->addRow(new QLabel(qs("録音/処理サンプルレート:")), new QLabel(qs("48,000 Hz（固定）")));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setText(qs("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);

    // Has to come after the last row, when the widgets already belong to the dialog.
    translate_widgets(this, *i18n);
}

Settings SettingsDialog::values() const {
    Settings result;
    store_values(result);
    return result;
}

void SettingsDialog::store_values(Settings &cfg) const {
    const auto device = [](const QComboBox *list) -> std::optional<int> {
        // Validity is tested first because toInt turns missing data into 0, which would read as a
        // device index.
        const QVariant index = list->currentData();
        return index.isValid() ? std::optional<int>(index.toInt()) : std::nullopt;
    };
    store(cfg, keys::INPUT, device(inputs));
    store(cfg, keys::OUTPUT, device(outputs));
    // The row number is the stored channel itself: 0 for mono or left, 1 for right.
    store(cfg, keys::CHANNEL, channel->currentIndex());
    store(cfg, keys::TONE, tone->value());
}

} // namespace telmir
