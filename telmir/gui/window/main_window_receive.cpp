// The 50 ms receive loop, tuning and the filter band.
#include "telmir/gui/window/main_window.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>

#include <string_view>
#include <utility>
#include <variant>

#include "telmir/core/io/settings_table.hpp"
#include "telmir/gui/widgets/decode_pane.hpp"
#include "telmir/gui/widgets/plot.hpp"

namespace telmir {

namespace {

constexpr int MOVED_ASIDE_MESSAGE_MS = 20000;
constexpr std::string_view OVERRUN_STATUS = tr_source("RX / audio overrun {count}");

} // namespace

void MainWindow::tick() {
    std::string emitted;
    int taken = 0;
    for (; taken < MAX_BLOCKS_PER_TICK; ++taken) {
        if (!q.try_get(_block_in))
            break;
        _feed_block(_block_in, emitted);
    }
    // The level of the newest block, its text made once a tick rather than once a block.
    if (taken > 0)
        refresh_level();
    _show_decoded(emitted);
    // The speed controls, the gain and the tone reach the pipeline when they change, so they
    // apply from the next block on; nothing is read again here. Without input the views stand
    // still and say so.
    _note_input(taken > 0);
    if (!fft->no_input())
        _redraw_views();
    refresh_decoder_state();
    if (const std::uint64_t lost = dropped.load(); lost != 0 && !_shows_overrun(lost))
        set_status(OVERRUN_STATUS, {{"count", lost}});
}

// The end of a recording played as input is the end of its stream: the blocks still queued
// are read, and the text the decoder holds back (the last characters, or a short transmission
// whose speed it was still learning) is decided now, as the headless decoder does at the end
// of a file.
void MainWindow::_finish_input() {
    std::string emitted;
    while (q.try_get(_block_in))
        _feed_block(_block_in, emitted);
    refresh_level();
    emitted += pipeline.finish();
    _show_decoded(emitted);
}

// Another input takes the place of the one before (a recording played as input, a device
// opened): what the old one left in the queue is read and the text its decoder holds back is
// decided, and the new one is decoded afresh on a line of its own, so the two texts never run
// into one another.
void MainWindow::_begin_input() {
    _finish_input();
    pipeline.set_decoder(pipeline.decoder());
    _new_line_due = _heard_text;
}

// The recording takes the raw block; everything else a block goes through is the pipeline's.
void MainWindow::_feed_block(const AudioBlock &block, std::string &emitted) {
    const std::span<const float> raw = block.samples();
    if (recorder)
        _write_recording(raw);
    const DecodedChunk out = pipeline.process(raw);
    _long_samples.push(raw);
    _samples_since_view += raw.size();
    emitted += out.text;
    _queue_monitor(out.monitor);
    _last_db = out.level->dbfs;
    _clipped = out.level->clipped;
}

// Whether the status already reads `lost` overruns, so the same text is not made again.
bool MainWindow::_shows_overrun(std::uint64_t lost) const {
    if (_status_key != OVERRUN_STATUS || _status_values.size() != 1)
        return false;
    const auto *shown = std::get_if<std::int64_t>(&_status_values.front().second.value());
    return shown != nullptr && *shown == static_cast<std::int64_t>(lost);
}

// A full output queue loses its oldest block and the new one: the output catches up by a
// block instead of lagging further behind.
void MainWindow::_queue_monitor(std::span<const float> monitor) {
    if (monitor.size() > _block_out.capacity())
        _block_out = AudioBlock(monitor.size());
    _block_out.assign(monitor);
    _monitor_peak.add(monitor);
    if (!outq.try_put(_block_out))
        outq.try_discard();
}

// A recording that cannot be written is stopped, so the loop goes on receiving; the warning
// waits for the event loop so that it never opens in the middle of a tick.
void MainWindow::_write_recording(std::span<const float> block) {
    try {
        recorder->write(block);
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        std::unique_ptr<Recorder> failed = std::move(recorder);
        rec->setText(QStringLiteral("● REC"));
        try {
            failed->close();
        } catch (const std::exception &) {
            // The write error above is the one worth showing.
        }
        QMetaObject::invokeMethod(
            this, [this, text] { warning("録音", text); }, Qt::QueuedConnection);
    }
}

// A new transmission's text comes after its time stamp, in the pane as in the transcript. The
// pane keeps the reader's selection and scroll position.
void MainWindow::_show_decoded(const std::string &emitted) {
    const std::string stamp = _note_transmission_start(emitted);
    if (emitted.empty())
        return;
    const bool new_line = std::exchange(_new_line_due, false) && stamp.empty() &&
                          !decoded->toPlainText().endsWith(QLatin1Char('\n'));
    const std::string_view opening = new_line ? std::string_view("\n") : std::string_view(stamp);
    // The pane's first line needs no blank line above it.
    const bool first = decoded->document()->isEmpty() && !opening.empty();
    const std::string text = std::string(first ? opening.substr(1) : opening) + emitted;
    decoded->append_text(QString::fromStdString(text));
    _append_to_transcript(std::string(opening) + emitted);
}

void MainWindow::_append_to_transcript(const std::string &text) {
    transcript.append(text);
    // Said once, as for a settings file that could not be read.
    if (const std::optional<std::filesystem::path> aside = transcript.take_moved_aside())
        _show_status_message(
            tr_text("文字起こしファイルの名前に別のもの（リンクなど）があったため、{name} "
                    "に移して新しいファイルに書いています",
                    {{"name",
                      (std::filesystem::path("masterdata") / aside->filename()).generic_string()}}),
            MOVED_ASIDE_MESSAGE_MS);
}

void MainWindow::_redraw_views() {
    if (!envelopes.empty()) {
        envelopes.copy_to(_wave_values);
        wave->set_data(_wave_values);
    }
    _update_spectra();
}

void MainWindow::_discard_pending_monitor() {
    outq.clear();
}

void MainWindow::tune_frequency(double frequency) {
    // An effective retune starts the decoder and the noise reducer again.
    const bool retuned = pipeline.set_carrier(frequency);
    store(cfg, _carrier_key(proc.input()), proc.carrier());
    fft->set_frequency(proc.carrier(), false);
    _follow_tuning();
    refresh_tuning_labels();
    if (retuned) {
        // Everything else that holds signal of the old frequency starts again too (the
        // envelope history did with the pipeline).
        wave->set_data({});
        _discard_pending_monitor();
    }
}

void MainWindow::save_frequency(double frequency) {
    tune_frequency(frequency);
    save_settings(cfg, root);
}

void MainWindow::filters_changed() {
    const int width = bandwidth->currentData().toInt();
    const int nr_level = nr->currentData().toInt();
    // A new width starts the decoder and the noise reducer again.
    pipeline.set_bandwidth(width);
    pipeline.set_noise_level(nr_level); // resets the reducer only when the level changes
    fft->bandwidth = width;
    fft->update();
    _follow_tuning();
    store(cfg, keys::BANDWIDTH, width);
    store(cfg, keys::NR, nr_level);
    save_settings(cfg, root);
}

void MainWindow::speed_changed() {
    pipeline.set_speed(speed->value(), auto_speed->isChecked());
}

void MainWindow::decoder_changed() {
    const DecoderKind kind =
        telmir::decoder_kind(decoder_kind->currentData().toString().toStdString());
    pipeline.set_decoder(kind); // it takes the speed controls the pipeline holds
    store(cfg, keys::DECODER, decoder_name(kind));
    save_settings(cfg, root);
}

} // namespace telmir
