// What the listener reads off the band beside the specified views: the waterfall under the
// spectrum, the carrier's signal meter and offset, the UTC clock, the impulse blanker, and the
// note a transcript gets when a transmission's text begins.
#include "telmir/gui/window/main_window.hpp"

#include <chrono>
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "telmir/core/io/settings_table.hpp"
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/readout.hpp"
#include "telmir/gui/widgets/waterfall.hpp"

namespace telmir {

namespace {

// A transmission begins with text after this many ticks (20 s) without any.
constexpr int QUIET_TICKS = 400;

} // namespace

// Runs on every tick that computed a spectrum, before the spectrum view takes it over.
void MainWindow::_show_band(const Spectrum &s) {
    if (waterfall->history_shown()) {
        waterfall->add_spectrum(s.levels, s.frequencies, _utc_now_s());
    }
    if (const auto reading = read_carrier(s.levels, s.frequencies, proc.carrier(), SNR_BAND_HZ,
                                          proc.band().min_hz, proc.band().max_hz)) {
        _carrier_meter.add(*reading);
    }
    _refresh_meter();
}

void MainWindow::_refresh_meter() {
    const std::optional<CarrierReading> reading = _carrier_meter.reading();
    if (!reading) {
        set_readout(*meter, tr_text("SNR — dB"));
        return;
    }
    const double snr = reading->snr_db();
    const double offset = reading->frequency_hz - proc.carrier();
    set_readout(*meter, std::isfinite(snr)
                            ? tr_text("SNR {snr:.1f} dB  Δf {offset:+.1f} Hz",
                                      {{"snr", snr}, {"offset", offset}})
                            : tr_text("SNR — dB  Δf {offset:+.1f} Hz", {{"offset", offset}}));
}

// The meter and clock show figures only; their tooltip is the one text to translate.
void MainWindow::_retranslate_band_view() {
    meter->setToolTip(
        tr_text("受信帯域内の最も強い信号：220 HzあたりのSN比と、受信周波数からのずれ"));
    _refresh_meter();
    _refresh_clock();
}

void MainWindow::_refresh_clock() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const QString text = QString::fromStdString(fmt::format("{:%H:%M:%S} UTC", now));
    if (utc_clock->text() != text) {
        set_readout(*utc_clock, text);
    }
}

// The line written before a transmission's text, so a report can be read off the transcript
// and the pane: when, where, how strong. Empty while the text goes on.
std::string MainWindow::_note_transmission_start(const std::string &emitted) {
    _refresh_clock();
    if (emitted.empty()) {
        _quiet_ticks += _quiet_ticks < QUIET_TICKS ? 1 : 0;
        return {};
    }
    const bool begins = _quiet_ticks >= QUIET_TICKS || !_heard_text;
    _quiet_ticks = 0;
    _heard_text = true;
    const std::optional<CarrierReading> reading = _carrier_meter.reading();
    if (!begins || !reading) {
        return {};
    }
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const double snr = reading->snr_db();
    // A receiver's tone in hertz, said to be one: the station's own frequency is not known.
    const std::string where = proc.input() == InputKind::Audio
                                  ? fmt::format("{:.0f} Hz receiver audio", proc.carrier())
                                  : fmt::format("{:.3f} kHz", proc.carrier() / 1000.0);
    return fmt::format("\n[{:%Y-%m-%d %H:%M:%S} UTC  {}  SNR {} dB]\n", now, where,
                       std::isfinite(snr) ? fmt::format("{:.1f}", snr) : "—");
}

// The carrier and band of the spectrum view, followed by the waterfall; the meter starts
// again, since its readings were of another band.
void MainWindow::_follow_tuning() {
    if (waterfall->carrier == fft->carrier && waterfall->bandwidth == fft->bandwidth) {
        return;
    }
    waterfall->set_frequency(fft->carrier, false);
    waterfall->bandwidth = fft->bandwidth;
    waterfall->update();
    _carrier_meter.reset();
    _refresh_meter();
}

void MainWindow::blanker_changed(bool on) {
    pipeline.set_blanker(on);
    store(cfg, keys::NB, on);
    save_settings(cfg, root);
}

void MainWindow::show_waterfall(bool shown) {
    waterfall->set_history_shown(shown);
    store(cfg, keys::WATERFALL, shown);
    save_settings(cfg, root);
}

} // namespace telmir
