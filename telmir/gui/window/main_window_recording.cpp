// Recording the raw input, re-analysis of recordings and the recordings folder.
#include "telmir/gui/window/main_window.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "telmir/core/decode/recording_analysis.hpp"
#include "telmir/core/io/settings_table.hpp"
#include "telmir/core/platform/open_folder.hpp"
#include "telmir/gui/common/worker_progress.hpp"
#include "telmir/gui/widgets/decode_pane.hpp"

namespace telmir {

namespace {

// Long enough to copy the path from the status bar.
constexpr int OPEN_FOLDER_MESSAGE_MS = 30000;
constexpr int CUT_SHORT_MESSAGE_MS = 20000;

QString file_name(const std::filesystem::path &path) {
    return QString::fromStdString(path.filename().string());
}

} // namespace

void MainWindow::toggle_record() {
    if (recorder) {
        // The button and the state change first, so a failing close cannot leave them
        // claiming a recording that no longer takes blocks.
        std::unique_ptr<Recorder> finished = std::move(recorder);
        rec->setText(QStringLiteral("● REC"));
        finished->close();
        return;
    }
    try {
        recorder = std::make_unique<Recorder>(root);
        rec->setText(QStringLiteral("■ STOP"));
    } catch (const std::exception &error) {
        warning("録音", error_text(error));
    }
}

// The file dialog holds the kind to read the recording as beside the file: found from the
// recording unless the listener says. A native dialog takes no widget of the program's, so
// this one is Qt's own.
void MainWindow::open_wav() {
    QFileDialog dialog(this, tr_text("WAV読み込み"),
                       QString::fromStdString((root / "recdata").string()), recordings_filter());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *kind = new QComboBox(&dialog);
    kind->setObjectName(QStringLiteral("analysis_input_kind"));
    kind->addItem(tr_text("録音から判定"));
    kind->addItem(tr_text("アンテナ（VLF 16.5–17.9 kHz）"),
                  QString::fromUtf8(INPUT_ANTENNA.data()));
    kind->addItem(tr_text("受信機の音声（200–3000 Hz）"), QString::fromUtf8(INPUT_AUDIO.data()));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(tr_text("入力の種類"), &dialog), row, 0);
        grid->addWidget(kind, row, 1);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    analyse_wav(std::filesystem::path(dialog.selectedFiles().front().toStdString()),
                input_kind(kind->currentData().toString().toStdString()));
}

// The controls as they are now, but a pipeline of its own that computes nothing beyond the
// text (no monitor, no views): the live chain is not touched, the blanker is the live one's,
// and the text is what telmir-decode gives with the same settings.
DecodeSettings MainWindow::analysis_settings() const {
    DecodeSettings settings;
    settings.carrier_hz = proc.carrier();
    settings.bandwidth_hz = bandwidth->currentData().toInt();
    settings.tone_hz = stored(cfg, keys::TONE);
    settings.gain = gain->value() / 100.0;
    settings.wpm = speed->value();
    settings.auto_speed = auto_speed->isChecked();
    settings.decoder = pipeline.decoder();
    settings.blanker = pipeline.blanker();
    return settings;
}

// The antenna is read at the antenna's receive frequency, receiver audio at the tone keyed in
// it (else at the window's own tone frequency): a recording's tone is rarely the live one.
InputRequest MainWindow::analysis_request(std::optional<InputKind> input) const {
    InputRequest request;
    request.input = input;
    request.antenna_hz = stored(cfg, keys::CARRIER);
    request.audio_hz = stored(cfg, keys::AUDIO_CARRIER);
    return request;
}

void MainWindow::analyse_wav(const std::filesystem::path &path, std::optional<InputKind> input) {
    try {
        _analysis =
            std::make_unique<RecordingAnalysis>(path, analysis_settings(), analysis_request(input));
        const std::optional<std::string> text = _wait_for_analysis(file_name(path));
        const InputChoice choice = _analysis->choice();
        _analysis.reset();
        if (!text)
            return; // cancelled: nothing is added
        // The name is a value, so braces in it are shown as they are.
        const std::string name = path.filename().string();
        _add_analysis_text(choice.input == InputKind::Audio
                               ? tr_text("[WAV再解析: {name} — 受信機の音声 {frequency:.0f} Hz]",
                                         {{"name", name}, {"frequency", choice.carrier_hz}})
                               : tr_text("[WAV再解析: {name}]", {{"name", name}}),
                           *text);
    } catch (const CutShortRecording &cut) {
        // What the file held is decoded, under a heading that says it is not the whole.
        _analysis.reset();
        _add_analysis_text(tr_text("[WAV再解析: {name}（途中で切れた録音）]",
                                   {{"name", path.filename().string()}}),
                           cut.decoded());
        _show_status_message(error_text(cut), CUT_SHORT_MESSAGE_MS);
    } catch (const std::exception &error) {
        _analysis.reset();
        warning("WAV読み込み", error_text(error));
    }
}

void MainWindow::_add_analysis_text(const QString &heading, const std::string &text) {
    const QString shown = QStringLiteral("\n") + heading + QStringLiteral("\n") +
                          QString::fromStdString(text) + QStringLiteral("\n");
    decoded->appendPlainText(shown);
    _append_to_transcript(shown.toStdString());
}

// Shows the progress until the worker ends; the event loop, and with it the receive loop, runs
// meanwhile. Returns the text, or nothing when cancelled (also by closing the window); rethrows
// the worker's failure.
std::optional<std::string> MainWindow::_wait_for_analysis(const QString &name) {
    show_worker_progress(
        this, tr_text("WAV読み込み"), name, tr_text("キャンセル"),
        [this] {
            return WorkerState{_analysis->frames_done(), _analysis->frames(),
                               _analysis->done() || _analysis->cancelled()};
        },
        [this] { _analysis->cancel(); });
    if (_analysis->cancelled())
        return std::nullopt;
    return _analysis->result();
}

// Opens the folder in the system's file manager; without one, says where the folder is.
void MainWindow::open_dir(const std::filesystem::path &path) {
    if (!open_folder(path))
        _show_status_message(
            tr_text("ファイルマネージャーを起動できません。フォルダーの場所: {name}",
                    {{"name", path.string()}}),
            OPEN_FOLDER_MESSAGE_MS);
}

} // namespace telmir
