// The audio settings dialog: input device and channel, output device, CW monitor tone.
#pragma once

#include <memory>
#include <vector>

#include <QDialog>

#include "telmir/audio/devices.hpp"
#include "telmir/core/i18n/i18n.hpp"
#include "telmir/core/io/settings_map.hpp"

class QComboBox;
class QSpinBox;

namespace telmir {

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // Built from the settings map `cfg` and the devices PortAudio lists now, in the language of
    // a Language of its own (the default data root and the stored `language`). Throws
    // AudioError when PortAudio fails to list the devices.
    explicit SettingsDialog(const Settings &cfg, QWidget *parent = nullptr);
    // The same in the language of `language` (the main window's), which must outlive the
    // dialog, listing `devices` (PortAudio's list, or another in tests).
    SettingsDialog(const Settings &cfg, const Language &language,
                   const std::vector<AudioDevice> &devices, QWidget *parent = nullptr);

    // `input`, `output` (a device index or null), `channel` (0 or 1) and `tone` (400..1000),
    // in this order.
    Settings values() const;
    // The same keys set in `cfg`, each in its place or, when new, in this order at the end.
    void store_values(Settings &cfg) const;

    const Language *i18n = nullptr;
    QComboBox *inputs = nullptr;
    QComboBox *outputs = nullptr;
    QComboBox *channel = nullptr;
    QSpinBox *tone = nullptr;

private:
    void _build(const Settings &cfg, const std::vector<AudioDevice> &devices);

    std::unique_ptr<Language> _own_language; // set when no language was handed in
};

// "3: Line In [Windows WASAPI]": how a device is listed.
QString device_item_text(const AudioDevice &device);

} // namespace telmir
