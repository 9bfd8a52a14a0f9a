// The kind of input the window receives: the antenna's VLF band, or the audio output of a
// receiver tuned to the station in CW mode, chosen in the Settings menu; each kind keeps a
// receive frequency of its own, so going back to one tunes it where it was.
#include "telmir/gui/window/main_window.hpp"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/waterfall.hpp"

namespace telmir {

const FrequencySetting &MainWindow::_carrier_key(InputKind kind) {
    return kind == InputKind::Audio ? keys::AUDIO_CARRIER : keys::CARRIER;
}

void MainWindow::_build_input_menu(QMenu *settings) {
    input_menu = settings->addMenu(QStringLiteral("入力の種類"));
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    antenna_action = input_menu->addAction(QStringLiteral("アンテナ（VLF 16.5–17.9 kHz）"));
    audio_action = input_menu->addAction(QStringLiteral("受信機の音声（200–3000 Hz）"));
    for (const InputKind kind : {InputKind::Antenna, InputKind::Audio}) {
        QAction *action = kind == InputKind::Audio ? audio_action : antenna_action;
        action->setCheckable(true);
        action->setChecked(kind == pipeline.input());
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, kind] { _guarded([this, kind] { set_input_kind(kind); }); });
    }
}

void MainWindow::set_input_kind(InputKind kind) {
    antenna_action->setChecked(kind == InputKind::Antenna);
    audio_action->setChecked(kind == InputKind::Audio);
    if (kind == pipeline.input()) {
        return;
    }
    // The kind left keeps its frequency in the map; the one taken starts from its own.
    pipeline.set_input(kind, stored(cfg, _carrier_key(kind)));
    store(cfg, _carrier_key(kind), proc.carrier());
    store(cfg, keys::INPUT_KIND, input_name(kind));
    _show_input_band();
    // What was heard of the other band is of no use here (the envelope history went with the
    // pipeline's).
    wave->set_data({});
    _discard_pending_monitor();
    save_settings(cfg, root);
}

void MainWindow::_show_input_band() {
    _spectrum_average.reset();
    fft->set_band(proc.band());
    fft->set_frequency(proc.carrier(), false);
    waterfall->set_band(proc.band());
    waterfall->set_frequency(proc.carrier(), false);
    _carrier_meter.reset();
    _refresh_meter();
    refresh_tuning_labels();
}

} // namespace telmir
