// Audio streams, the output check, and recordings played as live input.
#include "telmir/gui/window/main_window.hpp"

#include <algorithm>
#include <climits>

#include <QFileDialog>
#include <QLabel>
#include <QMetaObject>
#include <QSlider>
#include <QTimer>

#include "telmir/audio/audio_library.hpp"
#include "telmir/audio/audio_stream.hpp"
#include "telmir/audio/devices.hpp"
#include "telmir/audio/recording_source.hpp"
#include "telmir/core/dsp/audio_feedback.hpp"
#include "telmir/core/io/recording_reader.hpp"
#include "telmir/core/io/settings_table.hpp"

namespace telmir {

namespace {

// A failure whose text is one of the window's own, already translated.
std::runtime_error own_error(const QString &text) {
    return std::runtime_error(text.toStdString());
}

// One of the window's own texts that already sends the user to the settings to choose a
// device, so the warning does not say so a second time.
class DeviceNotChosen : public std::runtime_error {
public:
    explicit DeviceNotChosen(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// A monitor peaking below this (-60 dBFS) carries nothing a listener hears.
constexpr double QUIET_MONITOR = 1e-3;

QString file_name(const std::filesystem::path &path) {
    return QString::fromStdString(path.filename().string());
}

constexpr int INPUT_FAILURE_MESSAGE_MS = 20000;

} // namespace

void MainWindow::reconnect_audio() {
    stop_audio();
    reinitialise_audio_library();
    start_audio();
}

void MainWindow::start_audio() {
    stop_audio();
    _begin_input();
    if (!audio_library_available()) {
        set_status("Audioライブラリを読み込めません");
        status->setToolTip(QString::fromStdString(audio_import_error()));
        return;
    }
    try {
        _open_input_stream();
        if (stored(cfg, keys::OUTPUT))
            _ensure_output();
        else
            _open_default_output();
        set_status("RX / 48 kHz");
    } catch (const std::exception &error) {
        _report_connection_failure(error);
    }
}

void MainWindow::_open_input_stream() {
    std::optional<int> device = stored(cfg, keys::INPUT);
    if (!device)
        device = default_input_device();
    if (!device || *device < 0)
        throw DeviceNotChosen(tr_text("音声入力デバイスを設定してください"));
    const int channel = stored(cfg, keys::CHANNEL);
    audio.channel = channel;
    // A channel the device does not have makes the open fail, and that failure is reported.
    const int channels = static_cast<int>(std::clamp<long long>(1LL + channel, 1, INT_MAX));
    input_stream = std::make_unique<AudioStream>(AudioStream::Direction::Input, *device, channels,
                                                 _shared_audio);
    input_stream->start();
}

// Without a chosen Audio OUT the monitor plays on the system's default output, so a first start
// is heard. That output failing leaves the reception running: nobody chose it.
void MainWindow::_open_default_output() {
    if (!default_output_device())
        return;
    try {
        _ensure_output();
    } catch (const std::exception &error) {
        _show_status_message(tr_text("出力テスト不可: ") + QString::fromUtf8(error.what()), 10000);
    }
}

void MainWindow::_restart_output() {
    if (output_stream) {
        output_stream->shutdown();
        output_stream.reset();
    }
    // The output callback has returned for good; the input's may go on.
    audio.reset_output();
    testq.clear();
    try {
        if (stored(cfg, keys::OUTPUT))
            _ensure_output();
        else
            _open_default_output();
    } catch (const std::exception &error) {
        warning("Audioデバイス", QString::fromUtf8(error.what()) +
                                     tr_text("\n設定からデバイスを選び直してください。"));
    }
}

// No reception until the user reconnects or changes the settings: a failing output stops the
// input as well.
void MainWindow::_report_connection_failure(const std::exception &error) {
    stop_audio();
    set_status("Audio接続エラー");
    const bool hinted = dynamic_cast<const DeviceNotChosen *>(&error) != nullptr;
    warning("Audioデバイス",
            QString::fromUtf8(error.what()) +
                (hinted ? QString() : tr_text("\n設定からデバイスを選び直してください。")));
}

void MainWindow::stop_audio() {
    preview_timer->stop();
    pipeline.reset_monitor();
    if (input_file) {
        input_file->stop();
        input_file.reset();
    }
    // Each stream is stopped before it is closed, and a stream that cannot be stopped does not
    // keep the other one open.
    for (std::unique_ptr<AudioStream> *stream : {&input_stream, &output_stream}) {
        if (*stream)
            (*stream)->shutdown();
        stream->reset();
    }
    // Both callbacks have returned for good: their remainders can be dropped without a lock.
    audio.reset_output();
    // Captured input stays in q for the receive loop; pending output is dropped.
    testq.clear();
    outq.clear();
}

void MainWindow::_ensure_output() {
    std::optional<int> device = stored(cfg, keys::OUTPUT);
    if (!device)
        device = default_output_device();
    if (!device)
        throw DeviceNotChosen(
            tr_text("Audio OUTが未選択です。設定からスピーカーを選んでください。"));
    if (!audio_library_available())
        throw own_error(tr_text("Audioライブラリを読み込めません: ") +
                        QString::fromStdString(audio_import_error()));
    if (output_stream && output_stream->active())
        return;
    if (output_stream) {
        const std::unique_ptr<AudioStream> stale = std::move(output_stream);
        stale->close();
    }
    const AudioDevice info = device_info(*device);
    const int channels = std::min(2, info.max_output_channels);
    if (channels < 1)
        throw own_error(tr_text("選択したデバイスに音声出力がありません。"));
    // Closed again by its destructor when starting fails.
    auto stream = std::make_unique<AudioStream>(AudioStream::Direction::Output, *device, channels,
                                                _shared_audio);
    stream->start();
    output_stream = std::move(stream);
}

void MainWindow::play_output_test() {
    preview_timer->stop();
    if (volume->value() == 0) {
        _show_status_message(tr_text("OUT音量 0%（消音）"), 4000);
        return;
    }
    try {
        _ensure_output();
    } catch (const std::exception &error) {
        _show_status_message(tr_text("出力テスト不可: ") + QString::fromUtf8(error.what()), 10000);
        return;
    }
    _queue_chime(1.0);
    _show_status_message(tr_text("出力確認音 / OUT {volume}%（受信ミュート中も鳴ります）",
                                 {{"volume", volume->value()}}),
                         3000);
}

// A volume change is heard at the level the monitor plays at, so the sound does not startle
// over a weak signal; with no monitor to speak of it plays as made, as the output check does.
void MainWindow::preview_volume() {
    preview_timer->stop();
    if (muted_out.load() || volume->value() == 0)
        return;
    try {
        _ensure_output();
    } catch (const std::exception &error) {
        _show_status_message(tr_text("出力テスト不可: ") + QString::fromUtf8(error.what()), 10000);
        return;
    }
    const double monitor = _monitor_peak.peak();
    _queue_chime(monitor < QUIET_MONITOR ? 1.0 : std::min(1.0, monitor / CHIME_AMPLITUDE));
    _show_status_message(tr_text("OUT音量 {volume}%", {{"volume", volume->value()}}), 3000);
}

void MainWindow::_queue_chime(double scale) {
    testq.clear();
    _chime_block.assign(_chime);
    if (scale != 1.0) {
        for (float &sample : _chime_block.samples())
            sample = static_cast<float>(static_cast<double>(sample) * scale);
    }
    testq.try_put(_chime_block);
}

void MainWindow::monitor_agc_changed(bool on) {
    pipeline.set_monitor_agc(on);
    store(cfg, keys::MONITOR_AGC, on);
    save_settings(cfg, root);
}

void MainWindow::output_volume_changed(int value) {
    out_gain = value / 100.0;
    volume_text->setText(QString::number(value) + QStringLiteral("%"));
    // Keyboard and wheel changes play the check sound once the changes stop.
    preview_timer->start();
}

// A stream that stops by itself has lost its device; waiting on it would hang the window, so
// both streams are given up and the user reconnects once the device is back.
void MainWindow::_watch_streams() {
    const bool lost =
        (input_stream && !input_stream->active()) || (output_stream && !output_stream->active());
    if (!lost)
        return;
    stop_audio();
    set_status("Audio接続エラー");
    _show_status_message(tr_text("Audioデバイスとの接続が切れました"), 10000);
}

void MainWindow::play_input_file(const std::filesystem::path &path, bool loop) {
    std::unique_ptr<RecordingSource> source;
    try {
        source = std::make_unique<RecordingSource>(path, loop);
    } catch (const std::exception &error) {
        warning("WAV読み込み", error_text(error));
        return;
    }
    stop_audio();
    _begin_input();
    try {
        if (stored(cfg, keys::OUTPUT))
            _ensure_output();
    } catch (const std::exception &error) {
        _report_connection_failure(error);
        return;
    }
    const QString name = file_name(path);
    input_file = std::move(source);
    input_file->start(audio, [this, name] {
        // On the source's thread: the status belongs to the GUI thread.
        QMetaObject::invokeMethod(
            this, [this, name] { _input_file_ended(name); }, Qt::QueuedConnection);
    });
    set_status("RX / 録音入力: {name}", {{"name", name.toStdString()}});
}

void MainWindow::play_input_file_later(const std::filesystem::path &path, bool loop) {
    QTimer::singleShot(AUTO_START_DELAY_MS, this,
                       [this, path, loop] { _guarded([&] { play_input_file(path, loop); }); });
}

void MainWindow::_input_file_ended(const QString &name) {
    if (!input_file || !input_file->finished())
        return;
    const std::exception_ptr failure = input_file->failure();
    _finish_input();
    if (!failure) {
        set_status("録音入力 終了: {name}", {{"name", name.toStdString()}});
        return;
    }
    // Cut short or no longer readable: never shown as a normal end.
    set_status("録音入力 中断: {name}", {{"name", name.toStdString()}});
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        _show_status_message(error_text(error), INPUT_FAILURE_MESSAGE_MS);
    }
}

void MainWindow::choose_input_file() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, tr_text("録音を入力として再生…"), QString::fromStdString((root / "recdata").string()),
        recordings_filter());
    if (!chosen.isEmpty())
        play_input_file(std::filesystem::path(chosen.toStdString()), false);
}

} // namespace telmir
