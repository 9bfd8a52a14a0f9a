// The spectrum view as a listener reads it: averaged over a time constant, with a peak hold,
// at a resolution down to below 1 Hz a bin, on a level range of its own; both views snap onto
// the strongest line of that spectrum; and every view and the meter say when the input stops.
#include "telmir/gui/window/main_window.hpp"

#include <array>
#include <chrono>
#include <cmath>

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>

#include "telmir/core/dsp/carrier_meter.hpp"
#include "telmir/core/io/settings_table.hpp"
#include "telmir/gui/common/mnemonics.hpp"
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/waterfall.hpp"

namespace telmir {

namespace {

// The spectra wait for this many samples (the first block gives them).
constexpr std::size_t SPECTRUM_MIN_SAMPLES = 512;
// The shortest spectrum, the waterfall's and the meter's, computed on every tick.
constexpr std::size_t SHORT_SPECTRUM = SAMPLE_HISTORY;
// The level ranges to choose from, after the automatic one.
constexpr std::array<DbRange, 3> PRESET_RANGES{{{-120.0, 0.0}, {-140.0, -60.0}, {-100.0, -40.0}}};
// Room beside the band in the spectra: a snap's reach and more.
constexpr double BAND_MARGIN_HZ = 50.0;
// Ticks without an input block after which the input counts as stopped (0.5 s).
constexpr int NO_INPUT_TICKS = 10;

} // namespace

void MainWindow::_build_spectrum_menu(QMenu &settings) {
    QMenu *menu = settings.addMenu(QStringLiteral("スペクトラム"));
    QMenu *average = menu->addMenu(QStringLiteral("平均"));
    auto *averages = new QActionGroup(this);
    for (const int ms : SPECTRUM_AVERAGES_MS) {
        QAction *action = average->addAction(QString());
        if (ms == 0)
            set_mnemonic_hint(action, 'N');
        action->setCheckable(true);
        action->setData(ms);
        action->setChecked(ms == stored(cfg, keys::SPECTRUM_AVERAGE));
        averages->addAction(action);
        connect(action, &QAction::triggered, this,
                [this] { _guarded([this] { _spectrum_changed(); }); });
        _average_actions.push_back(action);
    }
    _peak_hold_action = menu->addAction(QStringLiteral("ピークホールド"));
    _peak_hold_action->setCheckable(true);
    _peak_hold_action->setChecked(stored(cfg, keys::SPECTRUM_PEAK_HOLD));
    connect(_peak_hold_action, &QAction::triggered, this,
            [this] { _guarded([this] { _spectrum_changed(); }); });
    QMenu *resolution = menu->addMenu(QStringLiteral("分解能"));
    auto *lengths = new QActionGroup(this);
    for (const int n : SPECTRUM_LENGTHS) {
        QAction *action = resolution->addAction(QString());
        action->setCheckable(true);
        action->setData(n);
        action->setChecked(n == stored(cfg, keys::SPECTRUM_LENGTH));
        lengths->addAction(action);
        connect(action, &QAction::triggered, this,
                [this] { _guarded([this] { _spectrum_changed(); }); });
        _length_actions.push_back(action);
    }
    QMenu *range = menu->addMenu(QStringLiteral("レベル範囲"));
    auto *ranges = new QActionGroup(this);
    for (const int r : SPECTRUM_RANGES) {
        QAction *action = range->addAction(QString());
        if (r == 0)
            set_mnemonic_hint(action, 'A');
        action->setCheckable(true);
        action->setData(r);
        action->setChecked(r == stored(cfg, keys::SPECTRUM_RANGE));
        ranges->addAction(action);
        connect(action, &QAction::triggered, this,
                [this] { _guarded([this] { _spectrum_changed(); }); });
        _range_actions.push_back(action);
    }
}

// The menu's figures in the language's numbers and units; the other texts are captured.
void MainWindow::_retranslate_spectrum_menu() {
    const char point = decimal_point(i18n.code());
    const auto number = [point](double value, int decimals) {
        QString text = QString::number(value, 'f', decimals);
        return text.replace(QLatin1Char('.'), QLatin1Char(point));
    };
    for (QAction *action : _average_actions) {
        const int ms = action->data().toInt();
        action->setText(ms == 0 ? tr_text("なし")
                                : number(ms / 1000.0, ms % 1000 == 0 ? 0 : 1) + QLatin1Char(' ') +
                                      tr_text("s"));
    }
    for (QAction *action : _length_actions) {
        const double bin_hz = RATE / action->data().toDouble();
        action->setText(number(bin_hz, bin_hz < 1.0 ? 2 : 1) + QLatin1Char(' ') + tr_text("Hz"));
    }
    for (QAction *action : _range_actions) {
        const int r = action->data().toInt();
        if (r == 0) {
            action->setText(tr_text("自動"));
            continue;
        }
        const DbRange &preset = PRESET_RANGES[static_cast<std::size_t>(r - 1)];
        action->setText(QString(QChar(0x2212)) + number(-preset.bottom_db, 0) + QChar(0x2026) +
                        (preset.top_db < 0.0 ? QString(QChar(0x2212)) : QString()) +
                        number(std::fabs(preset.top_db), 0) + QLatin1Char(' ') + tr_text("dB"));
    }
    ViewTexts texts;
    texts.hertz = tr_text("Hz");
    texts.kilohertz = tr_text("kHz");
    texts.decibels = tr_text("dB");
    texts.seconds = tr_text("s");
    texts.decimal = QLatin1Char(point);
    texts.no_input = tr_text("入力なし");
    fft->set_texts(texts);
    wave->set_texts(texts);
    waterfall->set_texts(texts);
}

void MainWindow::_spectrum_changed() {
    const auto checked = [](const std::vector<QAction *> &actions, int fallback) {
        for (const QAction *action : actions) {
            if (action->isChecked())
                return action->data().toInt();
        }
        return fallback;
    };
    store(cfg, keys::SPECTRUM_AVERAGE, checked(_average_actions, 1000));
    store(cfg, keys::SPECTRUM_PEAK_HOLD, _peak_hold_action->isChecked());
    store(cfg, keys::SPECTRUM_LENGTH, checked(_length_actions, 16384));
    store(cfg, keys::SPECTRUM_RANGE, checked(_range_actions, 0));
    _apply_spectrum_settings();
    save_settings(cfg, root);
}

void MainWindow::_apply_spectrum_settings() {
    _spectrum_average.set_time_constant(stored(cfg, keys::SPECTRUM_AVERAGE) / 1000.0);
    _spectrum_average.set_peak_hold(stored(cfg, keys::SPECTRUM_PEAK_HOLD));
    _spectrum_length = static_cast<std::size_t>(stored(cfg, keys::SPECTRUM_LENGTH));
    _spectrum_due = 0; // the next tick computes it
    const int range = stored(cfg, keys::SPECTRUM_RANGE);
    if (range > 0)
        fft->set_db_range(PRESET_RANGES[static_cast<std::size_t>(range - 1)]);
    if (!_spectrum_average.peak_hold())
        fft->set_peaks({});
}

// Runs on every tick with the newest samples: the short spectrum for the waterfall and the
// meter, and every few ticks the view's own, as long as its length takes to fill again by a
// quarter, averaged.
void MainWindow::_update_spectra() {
    if (samples.size() <= SPECTRUM_MIN_SAMPLES)
        return;
    // The band alone, and as much beside it as a snap or the meter's line reaches.
    const TuningBand &band = proc.band();
    const double low_hz = band.min_hz - BAND_MARGIN_HZ;
    const double high_hz = band.max_hz + BAND_MARGIN_HZ;
    _long_samples.copy_newest_to(_spectrum_input, SHORT_SPECTRUM);
    Spectrum s = band_spectrum(std::span<const float>(_spectrum_input), RATE, low_hz, high_hz);
    _show_band(s);
    const std::size_t length = std::min(_spectrum_length, _long_samples.size());
    const double since_s = static_cast<double>(_samples_since_view) / RATE;
    if (_spectrum_due > 0) {
        --_spectrum_due;
        return;
    }
    _spectrum_due = static_cast<int>(std::max<std::size_t>(1, length / SHORT_SPECTRUM)) - 1;
    _samples_since_view = 0;
    if (length > SHORT_SPECTRUM) {
        _long_samples.copy_newest_to(_spectrum_input, length);
        s = band_spectrum(std::span<const float>(_spectrum_input), RATE, low_hz, high_hz);
    }
    _spectrum_average.add(s, since_s);
    if (stored(cfg, keys::SPECTRUM_RANGE) == 0) {
        if (const auto fitted =
                AutoDbRange::fitted(_spectrum_average.levels_db(), _spectrum_average.frequencies(),
                                    band.min_hz, band.max_hz))
            fft->set_db_range(AutoDbRange::follow(fft->db_range(), *fitted));
    }
    fft->set_peaks(_spectrum_average.peak_db());
    fft->set_data(_spectrum_average.levels_db(), _spectrum_average.frequencies());
}

// The strongest line of the averaged spectrum within SNAP_HZ of a click: both views' double
// click, so a keyed carrier is found whether the key is up or down.
double MainWindow::_snap_target(double clicked_hz) const {
    return strongest_line(_spectrum_average.levels_db(), _spectrum_average.frequencies(),
                          clicked_hz - Waterfall::SNAP_HZ, clicked_hz + Waterfall::SNAP_HZ)
        .value_or(clicked_hz);
}

// Counts the ticks that took no input block; past NO_INPUT_TICKS the views show that the input
// has stopped, and stand still, and the meter and the level forget what they read.
void MainWindow::_note_input(bool took_blocks) {
    _ticks_without_input = took_blocks ? 0 : std::min(_ticks_without_input + 1, NO_INPUT_TICKS);
    _set_input_present(_ticks_without_input < NO_INPUT_TICKS);
}

void MainWindow::_set_input_present(bool present) {
    if (present == !fft->no_input())
        return;
    fft->set_no_input(!present);
    wave->set_no_input(!present);
    waterfall->set_no_input(!present);
    if (present)
        return;
    if (!_spectrum_average.empty())
        _spectrum_average.reset();
    fft->set_data({}, std::vector<double>());
    fft->set_peaks({});
    wave->set_data({});
    _carrier_meter.reset();
    _refresh_meter();
    _last_db.reset();
    _clipped = false;
    refresh_level();
}

double MainWindow::_utc_now_s() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace telmir
