// The receiver's main window and owner of the whole receiver state.
//
// Its methods come in families, one source file each: construction and layout
// (main_window_construction.cpp), label texts and message boxes (main_window_labels.cpp), the
// receive loop and tuning (main_window_receive.cpp), audio streams and the output check
// (main_window_audio.cpp), recording and re-analysis (main_window_recording.cpp), dialogs
// (main_window_dialogs.cpp), the update from a ZIP (main_window_update.cpp), language switching
// (main_window_language.cpp) and closing (main_window_close.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QMessageBox>
#include <QRect>
#include <QString>

#include "telmir/audio/shared_audio.hpp"
#include "telmir/core/decode/input_choice.hpp"
#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/dsp/carrier_meter.hpp"
#include "telmir/core/dsp/spectrum_average.hpp"
#include "telmir/core/i18n/i18n.hpp"
#include "telmir/core/io/recorder.hpp"
#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/io/settings_table.hpp"
#include "telmir/core/io/storage.hpp"
#include "telmir/core/rt/bounded_queue.hpp"
#include "telmir/core/rt/history.hpp"
#include "telmir/gui/common/retranslate.hpp"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;

namespace telmir {

class AudioStream;
class DecodePane;
class Plot;
class RecordingAnalysis;
class RecordingSource;
class TaskbarIdentity;
class UpdateStaging;
class Waterfall;

// The window's place and size on a screen whose free room is `available`: the stored ones
// (size bounded to the room) or the default size fitted into the room with a window manager's
// frame and centred, never below `minimum`.
QRect window_placement(const QRect &available, const QSize &minimum,
                       const std::optional<QRect> &stored);

// Blocks taken from the input queue per tick at most (about 1.4 s of live audio).
inline constexpr int MAX_BLOCKS_PER_TICK = 32;
// Receive-loop period.
inline constexpr int TICK_MS = 50;
// Delay of the automatic audio start after construction, once the event loop runs.
inline constexpr int AUTO_START_DELAY_MS = 150;

// The receiver's only main window. It owns the settings map, the language, the DSP chain, the
// decoder, the noise reducer, the transcript and recorder, the queues the audio callbacks use
// and the histories behind the two views.
//
// Members are public: the start-up self-tests drive a real window through them. The state the
// audio threads share lives in `audio`; everything else belongs to the GUI thread.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window on the data root `root` (empty: the default data root) without showing
    // it. With `auto_start` the audio streams start 150 ms after construction, once the event
    // loop runs; tests and self-tests pass false and stop `timer` themselves.
    explicit MainWindow(const std::filesystem::path &root = {}, bool auto_start = true);
    ~MainWindow() override;

    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    // --- Label texts and message boxes ---

    // Window title, frequency label and envelope title from the tuned carrier.
    void refresh_tuning_labels();
    // `source` in the current language; with values, its named fields filled.
    QString tr_text(std::string_view source, std::initializer_list<NamedValue> values = {}) const;
    // Remembers the status source text and values and shows them translated.
    void set_status(std::string_view source, std::initializer_list<NamedValue> values = {});
    // Input level text from `_last_db` and `_clipped`.
    void refresh_level();
    // Modal warning: `title` is a source text, `text` is shown as given.
    void warning(std::string_view title, const QString &text);
    // A failure's text as the user reads it: a UserError in the current language, any other
    // failure in its own words.
    QString error_text(const std::exception &error) const;
    // The file dialogs' filter for recordings: every container the reader takes, then all files.
    QString recordings_filter() const;
    // Modal Yes/No question from two source texts; No is the default.
    QMessageBox::StandardButton question(std::string_view title, std::string_view text);

    // --- Receive loop and tuning ---

    // One pass of the receive loop: up to 32 input blocks through the recording and the
    // pipeline, then the decode pane, transcript, views and overrun status. Failures propagate;
    // the timer's handler reports them.
    void tick();
    void tune_frequency(double frequency);
    void save_frequency(double frequency);
    void filters_changed();
    // Gives the decoder the speed slider and the automatic-speed box as they are now.
    void speed_changed();
    // Puts the decoder chosen in `decoder_kind` in place of the running one and stores it.
    void decoder_changed();

    // --- Input kind: the antenna's band or a receiver's audio ---

    // Receives `kind` from now on, tuned to that kind's own stored receive frequency, and
    // stores the choice (`input_kind`); the views, the meter, the labels and the Settings
    // menu follow. The same kind changes nothing.
    void set_input_kind(InputKind kind);

    // --- Band view: waterfall, signal meter, clock, impulse blanker ---

    // Shows or hides the waterfall and stores the choice (`waterfall`).
    void show_waterfall(bool shown);
    // Applies the blanker box's state and stores it (`nb`).
    void blanker_changed(bool on);

    // --- Audio streams and output check ---

    // Stops, then opens the input stream on the stored device (or the system's default) and,
    // when an Audio OUT is chosen, the output stream. Failures end in a warning.
    void start_audio();
    // The Reconnect button: stops the streams, initialises the audio library again where that
    // can be done (reinitialise_audio_library), so that a sound server started again or a card
    // plugged in again is found, and starts them again.
    void reconnect_audio();
    // Stops and closes both streams (and a recording played as input) and drops the pending
    // monitor audio and check sound; captured input stays in `q`.
    void stop_audio();
    // Opens the output stream on the stored `output` (the system's default output when none is
    // stored) unless it runs. Throws the text to show.
    void _ensure_output();
    // The output check button: the check sound at its full level, also while muted.
    void play_output_test();
    // After a volume change: the check sound at the monitor's level, and none while muted.
    void preview_volume();
    // Applies the AGC box's state to the monitor and stores it (`monitor_agc`).
    void monitor_agc_changed(bool on);
    void output_volume_changed(int value);
    // Plays the WAV recording at `path` into the receiver in place of the sound card, at the
    // pace of 48 kHz, from the start again at its end with `loop`; the monitor plays on the
    // chosen Audio OUT. A file that cannot be played leaves the running reception as it is.
    void play_input_file(const std::filesystem::path &path, bool loop);
    // play_input_file once the event loop runs, when the audio would start by itself.
    void play_input_file_later(const std::filesystem::path &path, bool loop);
    // The File menu entry: chooses a recording and plays it as input once.
    void choose_input_file();

    // --- Recording, re-analysis, folders ---

    void toggle_record();
    // Chooses a recording and re-analyses it (analyse_wav).
    void open_wav();
    // Decodes the recording at `path` with the current receive settings (analysis_settings) on
    // a worker thread, streamed, behind a modal progress dialog with Cancel, while the receive
    // loop goes on; then adds the heading and the text to the decode pane and the transcript.
    // Failures end in a warning; Cancel adds nothing.
    // The recording is read as `input`, or as the kind it holds when none is given
    // (choose_input); receiver audio's heading names the tone it was decoded at.
    void analyse_wav(const std::filesystem::path &path,
                     std::optional<InputKind> input = std::nullopt);
    // The kind the listener gave (none: to be found) and each kind's frequency where the
    // recording does not give one: the stored antenna carrier and receiver audio's.
    InputRequest analysis_request(std::optional<InputKind> input) const;
    // The carrier, BW, tone, gain, speed, automatic speed and decoder kind of the controls,
    // without noise reduction.
    DecodeSettings analysis_settings() const;
    void open_dir(const std::filesystem::path &path);

    // --- The decode pane ---

    // Chooses a file and saves the pane's text to it (save_decoded).
    void save_decoded_as();
    // Writes the pane's whole text to `path` with the platform's line separator; the file takes
    // its place only once written whole. Throws the system's error.
    void save_decoded(const std::filesystem::path &path);
    // Empties the pane; the transcript keeps everything.
    void clear_decoded();
    // The measured speed beside the speed control and the pane's note, from the decoder.
    void refresh_decoder_state();

    // --- Dialogs and update ---

    void audio_settings();
    void about();
    // The licence dialog over `over` (the window when null) with the packaged licence (or the
    // file at `path`). Throws, opening nothing, when the file cannot be read or is not UTF-8.
    void show_license(QWidget *over = nullptr, const QString &path = {});
    // The Help menu entry: chooses a distribution ZIP and updates from it (update_from_zip).
    void update_zip();
    // Replaces `executable` by the one in the ZIP at `zip` once the user agrees: checks the
    // archive, stages the new executable, starts the update script and closes the window.
    // Refused with a warning unless `supported` (a packaged run on Windows); every failure ends
    // in a warning and the window runs on.
    void update_from_zip(const std::filesystem::path &zip, bool supported,
                         const std::filesystem::path &executable);
    // At start-up: removes the backup an earlier update left beside `executable`; says so in
    // the status bar when it cannot.
    void remove_legacy_backup_at_start(const std::filesystem::path &executable);

    // --- Language ---

    // Shows every text of the window in the current language.
    void retranslate();
    // Switches to `code` (ja for an unknown one), shows it and stores it.
    void change_language(std::string_view code);

    // --- Receiver state, in the order construction creates it ---

    std::filesystem::path root;
    // Where a settings file that could not be read was kept at construction; empty if none.
    std::filesystem::path _kept_settings;
    Settings cfg;
    Language i18n;

    std::string _status_key;
    std::vector<std::pair<std::string, FormatValue>> _status_values;
    std::optional<double> _last_db;
    bool _clipped = false;

    // Everything the audio callbacks touch, shared with the streams (a stream that cannot be
    // stopped keeps it alive). The references below are the window's names for its parts, used
    // by the receive loop and the self-tests.
    const std::shared_ptr<SharedAudio> _shared_audio;
    SharedAudio &audio;
    BoundedQueue<AudioBlock> &q;
    BoundedQueue<AudioBlock> &outq;
    BoundedQueue<AudioBlock> &testq;
    std::vector<float> _chime;

    // The road of every input block after the recording: the blanker, the DSP chain, the
    // decoder, the monitor's noise reducer and the views' histories; every change of them goes
    // through it. `proc`, `nr_proc`, `samples` and `envelopes` are the window's names for its
    // parts.
    ReceivePipeline pipeline;
    const SAQProcessor &proc;
    const MonitorNoiseReducer &nr_proc;
    Transcript transcript;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<AudioStream> input_stream;
    std::unique_ptr<AudioStream> output_stream;
    std::unique_ptr<RecordingSource> input_file;  // a recording played in place of input_stream
    std::unique_ptr<RecordingAnalysis> _analysis; // the re-analysis running, if any
    std::unique_ptr<UpdateStaging> _staging;      // the update being staged, if any

    const History<float> &samples;
    const History<double> &envelopes;

    std::atomic<std::uint64_t> &dropped;
    std::atomic<bool> &muted_out;
    std::atomic<double> &out_gain;

    QTimer *preview_timer = nullptr;
    // Looks every half second whether a running stream has stopped by itself (its device is
    // gone) and then reports it instead of waiting on it.
    QTimer *stream_watch = nullptr;

    QMenu *help_menu = nullptr;
    QLabel *frequency_label = nullptr;
    QLabel *status = nullptr;
    QLabel *wave_title = nullptr;
    QLabel *fft_title = nullptr;
    Plot *wave = nullptr;
    Plot *fft = nullptr;
    Waterfall *waterfall = nullptr;
    QAction *waterfall_action = nullptr;
    QMenu *input_menu = nullptr; // Settings: the kind of input
    QAction *antenna_action = nullptr;
    QAction *audio_action = nullptr;
    QLabel *meter = nullptr;     // carrier SNR in 220 Hz and offset, beside the level
    QLabel *utc_clock = nullptr; // in the hero band
    QCheckBox *blanker = nullptr;
    QSlider *gain = nullptr;
    QLabel *gaintext = nullptr;
    QLabel *level = nullptr;
    QCheckBox *auto_speed = nullptr; // the automatic-speed box ("auto" is a C++ keyword)
    QSlider *speed = nullptr;
    QLabel *speedtext = nullptr;
    QComboBox *decoder_kind = nullptr; // item data: DECODER_STANDARD or DECODER_PRECISE
    DecodePane *decoded = nullptr;
    QLabel *measured_speed = nullptr; // the decoder's speed, beside the speed control
    QAction *save_text_action = nullptr;
    QAction *clear_text_action = nullptr;
    QCheckBox *mute = nullptr;
    QCheckBox *monitor_agc = nullptr;
    QSlider *volume = nullptr;
    QLabel *volume_text = nullptr;
    QPushButton *output_test = nullptr;
    QPushButton *rec = nullptr;
    QPushButton *realtime = nullptr;
    QComboBox *bandwidth = nullptr;
    QComboBox *nr = nullptr;

    QMenu *language_menu = nullptr;
    QActionGroup *language_group = nullptr;
    std::vector<std::pair<std::string, QAction *>> language_actions; // in LANGUAGES order
    std::vector<Binding> _bindings;

    QTimer *timer = nullptr;

    // Attached after construction on Windows only (install_taskbar_identity); closed at close.
    std::unique_ptr<TaskbarIdentity> taskbar_identity;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static DecodeSettings _receive_settings(Settings &cfg);
    // The key holding the receive frequency of `kind`: the antenna's `carrier` or
    // `audio_carrier`.
    static const FrequencySetting &_carrier_key(InputKind kind);
    void _build_input_menu(QMenu *settings);
    // The views, the meter and the labels on the band of the input received.
    void _show_input_band();
    void _refresh_audio_labels();

    void _build_menus();
    void _build_central_area();
    QLayout *_build_input_band();
    QLayout *_build_speed_band();
    QLayout *_build_output_band();
    QLayout *_build_filter_band();
    void _connect_controls();
    void _build_language_menu();
    void _set_mnemonic_hints();
    // The spectrum view's menu, settings and data (main_window_spectrum.cpp).
    void _build_spectrum_menu(QMenu &settings);
    void _retranslate_spectrum_menu();
    void _spectrum_changed();
    void _apply_spectrum_settings();
    void _update_spectra();
    double _snap_target(double clicked_hz) const;
    void _note_input(bool took_blocks);
    void _set_input_present(bool present);
    static double _utc_now_s();
    // Size and place from the stored ones, or fitted to the screen (main_window_geometry.cpp).
    void _place_window();
    void _store_geometry();
    void _capture_bindings();
    void _start_receive_timer();
    void _start_audio_timers();

    void _open_input_stream();
    void _open_default_output();
    // Opens the output stream again on the stored Audio OUT; the input runs on.
    void _restart_output();
    // Queues the check sound with its samples scaled by `scale` (1: as made).
    void _queue_chime(double scale);
    void _report_connection_failure(const std::exception &error);
    void _watch_streams();
    void _input_file_ended(const QString &name);

    void _feed_block(const AudioBlock &block, std::string &emitted);
    bool _shows_overrun(std::uint64_t lost) const;
    void _finish_input();
    void _begin_input();
    void _queue_monitor(std::span<const float> monitor);
    void _show_decoded(const std::string &emitted);
    // Appends to the daily transcript and says once when something else had its name.
    void _append_to_transcript(const std::string &text);
    void _redraw_views();
    void _discard_pending_monitor();
    void _write_recording(std::span<const float> block);
    std::optional<std::string> _wait_for_analysis(const QString &name);
    // The heading and the text as a paragraph of the decode pane and the transcript.
    void _add_analysis_text(const QString &heading, const std::string &text);

    void _show_band(const Spectrum &s);
    void _refresh_meter();
    void _retranslate_band_view();
    void _refresh_clock();
    std::string _note_transmission_start(const std::string &emitted);
    void _follow_tuning();

    QString _stored_status_text() const;
    void _show_status_message(const QString &text, int timeout_ms);
    // At construction: what the last close could not do, in the status bar.
    void _tell_close_failures();
    std::optional<std::filesystem::path> _wait_for_staging();
    // Reports a failure that ended a handler, without a modal box (also safe from timers).
    void _report_failure(const std::exception &error);

    // Runs a handler body so that no exception leaves the Qt event handler that called it.
    template <class F> void _guarded(F &&body) noexcept {
        try {
            body();
        } catch (const std::exception &error) {
            _report_failure(error);
        } catch (...) {
            _report_failure(std::runtime_error("Unknown error"));
        }
    }

    AudioBlock _chime_block;         // carries _chime into testq
    MonitorPeak _monitor_peak{RATE}; // of the monitor queued for the output

    // Scratch storage reused by every tick, so the loop allocates nothing per block.
    AudioBlock _block_in;
    AudioBlock _block_out;
    std::vector<float> _spectrum_input;
    std::vector<double> _wave_values;

    bool _shown = false; // the window has been shown once

    std::vector<QAction *> _average_actions; // the spectrum menu's choices, with their data
    std::vector<QAction *> _length_actions;
    std::vector<QAction *> _range_actions;
    QAction *_peak_hold_action = nullptr;
    SpectrumAverage _spectrum_average;
    std::size_t _spectrum_length = 16384; // samples of the spectrum view's FFT
    int _spectrum_due = 0;                // ticks until it is computed again
    std::size_t _samples_since_view = 0;  // input samples since it was last computed
    // The newest input for the spectrum view's longest FFT (the pipeline keeps 8192).
    History<float> _long_samples{65536};
    int _ticks_without_input = 0;
    CarrierMeter _carrier_meter;
    int _quiet_ticks = 0;
    bool _heard_text = false;
    bool _new_line_due = false; // a new input's first text starts a line of its own
};

} // namespace telmir
