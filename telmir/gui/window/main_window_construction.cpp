// Construction of the main window: the receiver state, the menus, the central area and the
// signal connections, in the order the numbered construction steps give.
#include "telmir/gui/window/main_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "telmir/audio/audio_stream.hpp"
#include "telmir/audio/recording_source.hpp"
#include "telmir/core/decode/recording_analysis.hpp"
#include "telmir/core/dsp/audio_feedback.hpp"
#include "telmir/core/io/settings_table.hpp"
#include "telmir/core/update/update_staging.hpp"
#include "telmir/core/update/updater.hpp"
#include "telmir/gui/common/resources.hpp"
#include "telmir/gui/common/wrapped_tooltips.hpp"
#include "telmir/gui/widgets/decode_pane.hpp"
#include "telmir/gui/widgets/elided_label.hpp"
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/theme.hpp"
#include "telmir/gui/widgets/waterfall.hpp"
#include "telmir/gui/window/window_icon.hpp"
#include "telmir/version.hpp"

namespace telmir {

namespace {

constexpr int PREVIEW_DELAY_MS = 160;
constexpr int STREAM_WATCH_MS = 500;
constexpr int ART_GAP_WIDTH = 240;
constexpr int DECODED_MAX_BLOCKS = 4000;
constexpr int KEPT_SETTINGS_MESSAGE_MS = 20000;
// Below the views' own, so that the window fits a 1280 x 720 screen maximised (about 660 pixels
// under a title bar and a panel): every view still shows its curve, the pane two lines.
constexpr int WAVE_MIN_HEIGHT = 36;
constexpr int FFT_MIN_HEIGHT = 44;
constexpr int WATERFALL_MIN_HEIGHT = 48;
constexpr int DECODED_MIN_HEIGHT = 44;

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Steps 6 and 7. A settings file starts with an unmuted monitor the first time it passes
// here; from then on the stored mute state is honoured. A file that could not be read is
// moved aside to `kept` first, since the save here would otherwise replace it at once.
Settings load_with_mute_default(const std::filesystem::path &root, std::filesystem::path &kept) {
    LoadedSettings loaded = read_settings_file(root);
    if (loaded.damaged)
        kept = keep_damaged_settings(root);
    Settings cfg = std::move(loaded.settings);
    if (!stored(cfg, keys::MUTE_DEFAULT_OFF_APPLIED)) {
        store(cfg, keys::MUTE, false);
        store(cfg, keys::MUTE_DEFAULT_OFF_APPLIED);
        save_settings(cfg, root);
    }
    return cfg;
}

// SharedAudio needs the length before the member _chime exists, so the chime is generated here
// just to be measured. Both calls use RATE, which keeps this size equal to that of _chime.
std::size_t chime_length() {
    return output_chime(RATE).size();
}

// A slider over the key's limits at its stored value.
QSlider *horizontal_slider(const IntSetting &key, const Settings &cfg) {
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(key.min, key.max);
    slider->setValue(stored(cfg, key));
    return slider;
}

} // namespace

// Steps 5 to 20 create the receiver state in member order; steps 2 to 4 only dress the frame
// and run first in the body.
MainWindow::MainWindow(const std::filesystem::path &data_root, bool auto_start)
    : QMainWindow(nullptr),                                          // step 1
      root(folders(data_root)),                                      // step 5
      cfg(load_with_mute_default(root, _kept_settings)),             // steps 6, 7
      i18n(root, stored(cfg, keys::LANGUAGE)),                       // step 8
      _status_key("準備中"),                                         // step 9
      _shared_audio(std::make_shared<SharedAudio>(chime_length())),  // steps 10, 11
      audio(*_shared_audio),                                         //
      q(audio.q), outq(audio.outq), testq(audio.testq),              //
      _chime(output_chime(RATE)),                                    // step 11
      pipeline(_receive_settings(cfg)),                              // steps 12 to 16
      proc(pipeline.processor()), nr_proc(pipeline.noise_reducer()), //
      transcript(root),                                              // step 17
      samples(pipeline.sample_history()), envelopes(pipeline.envelope_history()),
      dropped(audio.dropped), muted_out(audio.muted_out), out_gain(audio.out_gain),
      _chime_block(_chime.size()), _block_in(BLOCK_FRAMES), _block_out(BLOCK_FRAMES) {
    setWindowTitle(QStringLiteral("TELMIR ") + qs(VERSION) + // step 2
                   QStringLiteral(" — SAQ 17.200 kHz Receiver"));
    resize(1120, 800);                 // step 3, fitted to the screen once built (below)
    setWindowIcon(application_icon()); // step 4
    // Step 15: the noise reducer's level.
    pipeline.set_noise_level(stored(cfg, keys::NR));

    // Steps 18 to 20 are the member defaults: no recorder, no streams, empty histories and
    // no lost blocks. Step 21: the volume reads as its slider shows it, so the first buffer
    // plays at the level shown.
    muted_out = stored(cfg, keys::MUTE);
    out_gain = stored(cfg, keys::VOLUME) / 100.0;
    audio.channel = stored(cfg, keys::CHANNEL);

    _start_audio_timers(); // step 22

    QCoreApplication::instance()->installEventFilter(new WrappedToolTips(this));
    _build_menus(); // step 23
    _build_central_area();
    _apply_spectrum_settings();
    _connect_controls();
    _build_language_menu(); // step 24
    _set_mnemonic_hints();
    _capture_bindings(); // step 25
    retranslate();       // step 26
    _place_window();
    if (!_kept_settings.empty())
        _show_status_message(
            tr_text(
                "設定ファイルを読み込めませんでした。元のファイルは {name} に残してあります",
                {{"name",
                  (std::filesystem::path("config") / _kept_settings.filename()).generic_string()}}),
            KEPT_SETTINGS_MESSAGE_MS);
    _tell_close_failures();
    _start_receive_timer(); // step 27
    if (auto_start) {       // step 28
        QTimer::singleShot(AUTO_START_DELAY_MS, this,
                           [this] { _guarded([this] { start_audio(); }); });
    }
}

// Defined here because deleting through a unique_ptr needs the complete type, which the includes
// above supply for AudioStream and RecordingSource. Child widgets and timers are deleted later, by
// the Qt base class, when the members of this class are already gone.
MainWindow::~MainWindow() = default;

// Steps 12 to 16: the DSP chain with the stored kind of input, width, tone and that kind's
// carrier (normalised into the map), the noise reducer, the blanker as stored and the decoder
// the setting `decoder` names (the precise one for anything else) at the default speed, which
// the speed controls replace once they are built. Every output is read: the monitor, the views
// and the level.
DecodeSettings MainWindow::_receive_settings(Settings &cfg) {
    DecodeSettings settings;
    settings.input = input_kind(stored(cfg, keys::INPUT_KIND)).value_or(InputKind::Antenna);
    settings.carrier_hz =
        normalize_frequency(stored(cfg, _carrier_key(settings.input)), tuning_band(settings.input));
    settings.bandwidth_hz = stored(cfg, keys::BANDWIDTH);
    settings.tone_hz = stored(cfg, keys::TONE);
    settings.decoder = telmir::decoder_kind(stored(cfg, keys::DECODER));
    settings.blanker = stored(cfg, keys::NB);
    settings.monitor_agc = stored(cfg, keys::MONITOR_AGC);
    settings.monitor = true; // the stored noise level comes in the constructor's body
    settings.views = true;
    store(cfg, _carrier_key(settings.input), settings.carrier_hz);
    return settings;
}

void MainWindow::_build_menus() {
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(qs("ファイル"));
    QAction *open = file->addAction(qs("録音ファイルを開く"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, [this] { _guarded([this] { open_wav(); }); });
    connect(file->addAction(qs("recdataフォルダーを開く")), &QAction::triggered, this,
            [this] { _guarded([this] { open_dir(root / "recdata"); }); });
    file->addSeparator();
    connect(file->addAction(qs("録音を入力として再生…")), &QAction::triggered, this,
            [this] { _guarded([this] { choose_input_file(); }); });
    connect(file->addAction(qs("サウンドカード入力に戻す")), &QAction::triggered, this,
            [this] { _guarded([this] { start_audio(); }); });
    file->addSeparator();
    save_text_action = file->addAction(qs("デコード文を保存…"));
    save_text_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(save_text_action, &QAction::triggered, this,
            [this] { _guarded([this] { save_decoded_as(); }); });
    clear_text_action = file->addAction(qs("デコード表示をクリア"));
    connect(clear_text_action, &QAction::triggered, this,
            [this] { _guarded([this] { clear_decoded(); }); });
    file->addSeparator();
    QAction *quit = file->addAction(qs("終了"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [this] { close(); });

    QMenu *settings = bar->addMenu(qs("設定"));
    connect(settings->addAction(qs("Audio IN / Audio OUT 設定")), &QAction::triggered, this,
            [this] { _guarded([this] { audio_settings(); }); });
    waterfall_action = settings->addAction(qs("ウォーターフォールを表示"));
    waterfall_action->setCheckable(true);
    waterfall_action->setChecked(stored(cfg, keys::WATERFALL));
    _build_input_menu(settings);
    _build_spectrum_menu(*settings);

    help_menu = bar->addMenu(qs("ヘルプ"));
    QAction *update = help_menu->addAction(qs("バージョンアップ（ZIP指定）"));
    connect(update, &QAction::triggered, this, [this] { _guarded([this] { update_zip(); }); });
    // Offered only where it can run: the packaged Windows program.
    update->setVisible(updates_supported());
    help_menu->addSeparator()->setVisible(updates_supported());
    QAction *about_action = help_menu->addAction(qs("TELMIRについて"));
    about_action->setShortcut(QKeySequence(Qt::Key_F1));
    connect(about_action, &QAction::triggered, this, [this] { _guarded([this] { about(); }); });
}

void MainWindow::_build_central_area() {
    auto *central = new ReceiverBackground;
    setCentralWidget(central);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto *hero = new QHBoxLayout;
    frequency_label = new QLabel;
    frequency_label->setStyleSheet(QStringLiteral("font-size:19px;font-weight:bold"));
    // A long recording name in it gives way instead of widening the window.
    status = new ElidedLabel(qs("準備中"));
    hero->addWidget(frequency_label);
    hero->addStretch();
    hero->addWidget(status);
    utc_clock = new QLabel;
    hero->addSpacing(14);
    hero->addWidget(utc_clock);
    column->addWidget(control_band(hero, true), 0);

    auto *body = new QHBoxLayout;
    auto *content = new QVBoxLayout;
    content->setSpacing(7);
    body->addLayout(content, 1);
    auto *gap = new QSpacerItem(ART_GAP_WIDTH, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    body->addItem(gap);
    central->art_gap = gap;
    central->art_layout = body;
    column->addLayout(body, 1);

    wave_title = section_title(QString());
    wave = new Plot(QStringLiteral("wave"));
    wave->setToolTip(qs("受信周波数の搬送波の包絡線（最近の数秒）"));
    fft = new Plot(QStringLiteral("fft"));
    fft->bandwidth = 2.0 * proc.bandwidth();
    fft->set_band(proc.band());
    fft->set_frequency(proc.carrier(), false);
    // The antenna's texts are the sources the language switch captures; the tuning labels
    // show the band received.
    fft->setToolTip(qs("クリック／ドラッグで受信周波数を変更。左右キーで1 Hz、Shift併用で10 Hz。"
                       "ダブルクリックで近くの信号に合わせ、Homeで17.200 kHzに戻します。"));
    // Both views snap onto the strongest line of the averaged spectrum near a double click.
    fft->set_double_click_target([this](double hz) { return _snap_target(hz); });
    wave->set_time_step(static_cast<double>(ENVELOPE_DECIMATION) / RATE);
    waterfall = new Waterfall;
    waterfall->set_double_click_target([this](double hz) { return _snap_target(hz); });
    waterfall->bandwidth = fft->bandwidth;
    waterfall->set_band(proc.band());
    waterfall->set_frequency(fft->carrier, false);
    waterfall->set_history_shown(waterfall_action->isChecked());
    waterfall->setToolTip(
        qs("ウォーターフォール（最近30秒）。クリック／ドラッグ／左右キーで"
           "スペクトラムと同じく同調し、ダブルクリックで近くの信号に合わせます。"));
    decoded = new DecodePane;
    decoded->setToolTip(
        qs("デコードした文字。選択してコピーでき、右クリックで保存とクリアができます。"));
    decoded->setMaximumBlockCount(DECODED_MAX_BLOCKS);
    decoded->context_actions = {save_text_action, clear_text_action};

    // The views shrink so the window fits a laptop screen; of the height above their minimums
    // the spectrum, where a carrier is found, takes the largest share, the decode pane the next.
    wave->setMinimumHeight(WAVE_MIN_HEIGHT);
    fft->setMinimumHeight(FFT_MIN_HEIGHT);
    waterfall->setMinimumHeight(WATERFALL_MIN_HEIGHT);
    decoded->setMinimumHeight(DECODED_MIN_HEIGHT);
    content->addWidget(wave_title, 0);
    content->addWidget(wave, 2);
    fft_title = section_title(qs("FFTスペクトラム 16.5–17.9 kHz"));
    content->addWidget(fft_title, 0);
    content->addWidget(fft, 4);
    content->addWidget(waterfall, 2);
    content->addWidget(control_band(_build_input_band()), 0);
    content->addWidget(control_band(_build_speed_band()), 0);
    content->addWidget(section_title(qs("CWデコード（推定・誤判定あり）")), 0);
    content->addWidget(decoded, 3);
    content->addWidget(control_band(_build_output_band()), 0);
    content->addWidget(control_band(_build_filter_band()), 0);
}

QLayout *MainWindow::_build_input_band() {
    auto *row = new QHBoxLayout;
    gain = horizontal_slider(keys::GAIN, cfg);
    gain->setToolTip(qs("DSPに入る前の入力ゲイン（%）。入力レベルの表示は調整前の入力です。"));
    gaintext = new QLabel(QStringLiteral("100%"));
    level = new QLabel(qs("入力 −∞ dBFS"));
    row->addWidget(new QLabel(qs("入力調整（DSP）")));
    row->addWidget(gain);
    row->addWidget(gaintext);
    row->addWidget(level);
    meter = new QLabel(QStringLiteral("SNR — dB"));
    row->addSpacing(12);
    row->addWidget(meter);
    return row;
}

QLayout *MainWindow::_build_speed_band() {
    auto *row = new QHBoxLayout;
    auto_speed = new ReceiverCheckBox(qs("CW速度 自動調整"));
    auto_speed->setChecked(stored(cfg, keys::AUTO));
    auto_speed->setToolTip(qs("オンでは、デコーダーが送信速度を測って追従します。オフでは右のスライ"
                              "ダーの速度で読みます。"));
    speed = horizontal_slider(keys::WPM, cfg);
    speed->setToolTip(qs("CW速度（WPM）。自動調整がオフのときに使います。"));
    speedtext = new QLabel(QString::number(speed->value()) + QStringLiteral(" WPM"));
    measured_speed = new QLabel;
    row->addWidget(auto_speed);
    row->addWidget(speed);
    row->addWidget(speedtext);
    row->addWidget(measured_speed);
    decoder_kind = new QComboBox;
    decoder_kind->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    decoder_kind->addItem(qs("標準"), qs(DECODER_STANDARD));
    decoder_kind->addItem(qs("高精度"), qs(DECODER_PRECISE));
    decoder_kind->setCurrentIndex(decoder_kind->findData(qs(decoder_name(pipeline.decoder()))));
    decoder_kind->setToolTip(qs("デコーダーの種類"));
    row->addWidget(decoder_kind);
    return row;
}

QLayout *MainWindow::_build_output_band() {
    auto *row = new QHBoxLayout;
    mute = new ReceiverCheckBox(qs("Audio OUT ミュート"));
    mute->setChecked(stored(cfg, keys::MUTE));
    mute->setToolTip(qs("受信モニター音を消音します。出力確認音はミュート中も鳴ります。"));
    monitor_agc = new ReceiverCheckBox(qs("AGC"));
    monitor_agc->setChecked(stored(cfg, keys::MONITOR_AGC));
    monitor_agc->setToolTip(qs("モニター音の自動音量調整：信号の強さにかかわらず同じ大きさで"
                               "聞こえます。デコードと録音には影響しません。"));
    volume = horizontal_slider(keys::VOLUME, cfg);
    volume->setToolTip(qs("音量を変更すると、選択したAudio OUTから確認音が鳴ります。"));
    volume_text = new QLabel(QString::number(volume->value()) + QStringLiteral("%"));
    output_test = new QPushButton(qs("出力テスト"));
    output_test->setToolTip(
        qs("選択したAudio OUTから確認音を鳴らします。受信ミュート中も鳴ります。"));
    rec = new QPushButton(qs("● REC")); // its tooltip is set with its text, by retranslate
    realtime = new QPushButton(qs("音声再接続"));
    realtime->setToolTip(qs("オーディオを初期化し直し、音声の入出力を開き直します。差し直したデバイ"
                            "スや再起動したサーバーにもつながります。"));
    row->addWidget(mute);
    row->addWidget(monitor_agc);
    row->addWidget(new QLabel(qs("OUT音量")));
    row->addWidget(volume);
    row->addWidget(volume_text);
    row->addWidget(output_test);
    row->addWidget(rec);
    row->addWidget(realtime);
    return row;
}

QLayout *MainWindow::_build_filter_band() {
    auto *row = new QHBoxLayout;
    bandwidth = new QComboBox;
    for (int width : keys::BANDWIDTH.choices)
        bandwidth->addItem(QString::number(width) + QStringLiteral(" Hz"), width);
    bandwidth->setCurrentIndex(
        bandwidth->findData(static_cast<int>(std::lround(2.0 * proc.bandwidth()))));
    bandwidth->setToolTip(
        qs("選択した受信周波数を中心とする帯域幅（全幅）。受信音とデコードに適用します。"));
    nr = new QComboBox;
    nr->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const std::array<std::string_view, 4> levels{"OFF", "弱", "中", "強"};
    for (std::size_t i = 0; i < levels.size(); ++i)
        nr->addItem(qs(levels[i]), static_cast<int>(i));
    nr->setCurrentIndex(nr_proc.level());
    nr->setToolTip(qs("簡易ノイズ低減（モニター音のみ）。弱い信号ではOFFとも聞き比べてください。"
                      "録音は原音を保存します。"));
    row->addWidget(new QLabel(qs("受信フィルター")));
    row->addStretch();
    row->addWidget(new QLabel(qs("BW")));
    row->addWidget(bandwidth);
    row->addSpacing(12);
    row->addWidget(new QLabel(qs("NR")));
    row->addWidget(nr);
    blanker = new ReceiverCheckBox(qs("NB"));
    blanker->setChecked(stored(cfg, keys::NB));
    blanker->setToolTip(qs("ノイズブランカー：空電などの短いパルスを消します（モニター音と"
                           "デコード）。スペクトラムと録音は原音のままです。"));
    row->addSpacing(12);
    row->addWidget(blanker);
    return row;
}

// Every control already shows its initial value, so connecting now runs no handler: the
// stored volume plays no check sound and the stored BW, NR and decoder save nothing.
void MainWindow::_connect_controls() {
    connect(fft, &Plot::frequencyChanged, this,
            [this](double hz) { _guarded([this, hz] { tune_frequency(hz); }); });
    connect(fft, &Plot::frequencyCommitted, this,
            [this](double hz) { _guarded([this, hz] { save_frequency(hz); }); });
    connect(waterfall, &Waterfall::frequencyChanged, this,
            [this](double hz) { _guarded([this, hz] { tune_frequency(hz); }); });
    connect(waterfall, &Waterfall::frequencyCommitted, this,
            [this](double hz) { _guarded([this, hz] { save_frequency(hz); }); });
    connect(waterfall_action, &QAction::toggled, this,
            [this](bool on) { _guarded([this, on] { show_waterfall(on); }); });
    connect(blanker, &QCheckBox::toggled, this,
            [this](bool on) { _guarded([this, on] { blanker_changed(on); }); });
    connect(auto_speed, &QCheckBox::toggled, speed, [this](bool on) { speed->setEnabled(!on); });
    connect(auto_speed, &QCheckBox::toggled, this,
            [this] { _guarded([this] { speed_changed(); }); });
    connect(speed, &QSlider::valueChanged, speedtext,
            [this](int wpm) { speedtext->setText(QString::number(wpm) + QStringLiteral(" WPM")); });
    connect(speed, &QSlider::valueChanged, this, [this] { _guarded([this] { speed_changed(); }); });
    connect(mute, &QCheckBox::toggled, this, [this](bool on) { muted_out = on; });
    connect(volume, &QSlider::valueChanged, this,
            [this](int value) { _guarded([this, value] { output_volume_changed(value); }); });
    connect(volume, &QSlider::sliderReleased, this,
            [this] { _guarded([this] { preview_volume(); }); });
    connect(monitor_agc, &QCheckBox::toggled, this,
            [this](bool on) { _guarded([this, on] { monitor_agc_changed(on); }); });
    connect(output_test, &QPushButton::clicked, this,
            [this] { _guarded([this] { play_output_test(); }); });
    connect(rec, &QPushButton::clicked, this, [this] { _guarded([this] { toggle_record(); }); });
    // Not the button's own shortcut: its text, set on every change, would clear that.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this), &QShortcut::activated, rec,
            [this] { rec->animateClick(); });
    connect(realtime, &QPushButton::clicked, this,
            [this] { _guarded([this] { reconnect_audio(); }); });
    connect(gain, &QSlider::valueChanged, gaintext,
            [this](int value) { gaintext->setText(QString::number(value) + QStringLiteral("%")); });
    connect(gain, &QSlider::valueChanged, this,
            [this](int value) { pipeline.set_gain(value / 100.0); });
    connect(bandwidth, &QComboBox::currentIndexChanged, this,
            [this] { _guarded([this] { filters_changed(); }); });
    connect(nr, &QComboBox::currentIndexChanged, this,
            [this] { _guarded([this] { filters_changed(); }); });
    connect(decoder_kind, &QComboBox::currentIndexChanged, this,
            [this] { _guarded([this] { decoder_changed(); }); });

    gaintext->setText(QString::number(gain->value()) + QStringLiteral("%"));
    speed->setEnabled(!auto_speed->isChecked());
    // The pipeline takes the controls' initial values once; from here on, their changes.
    pipeline.set_gain(gain->value() / 100.0);
    speed_changed();
}

void MainWindow::_start_audio_timers() {
    preview_timer = new QTimer(this);
    preview_timer->setSingleShot(true);
    preview_timer->setInterval(PREVIEW_DELAY_MS);
    connect(preview_timer, &QTimer::timeout, this,
            [this] { _guarded([this] { preview_volume(); }); });
    stream_watch = new QTimer(this);
    connect(stream_watch, &QTimer::timeout, this,
            [this] { _guarded([this] { _watch_streams(); }); });
    stream_watch->start(STREAM_WATCH_MS);
}

void MainWindow::_start_receive_timer() {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { _guarded([this] { tick(); }); });
    timer->start(TICK_MS);
}

} // namespace telmir
