// Texts the window builds at run time (status, level, tuning labels) and its message boxes.
#include "telmir/gui/window/main_window.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QStatusBar>

#include <fmt/format.h>

#include "telmir/core/i18n/user_error.hpp"
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/readout.hpp"
#include "telmir/version.hpp"

namespace telmir {

namespace {

// The level InputLevel gives digital silence.
constexpr double SILENCE_DBFS = InputLevel{}.dbfs;

// The most named values any status text of the window carries.
constexpr std::size_t MAX_STATUS_VALUES = 3;

} // namespace

QString MainWindow::tr_text(std::string_view source,
                            std::initializer_list<NamedValue> values) const {
    // Without values the text is returned as it is, braces included.
    const std::string text = values.size() == 0 ? i18n.text(source) : i18n.text(source, values);
    return QString::fromStdString(text);
}

void MainWindow::set_status(std::string_view source, std::initializer_list<NamedValue> values) {
    if (values.size() > MAX_STATUS_VALUES)
        throw std::invalid_argument("A status text takes at most three values");
    std::vector<std::pair<std::string, FormatValue>> stored;
    stored.reserve(values.size());
    for (const NamedValue &value : values)
        stored.emplace_back(std::string(value.name), value.value);
    _status_key = std::string(source);
    _status_values = std::move(stored);
    status->setText(_stored_status_text());
}

// The remembered status in the current language. The catalogue lookup takes its values as a
// braced list, so the remembered values are spelt out by count.
QString MainWindow::_stored_status_text() const {
    const auto &v = _status_values;
    const auto at = [&v](std::size_t i) { return NamedValue{v[i].first, v[i].second}; };
    switch (v.size()) {
    case 0:
        return tr_text(_status_key);
    case 1:
        return tr_text(_status_key, {at(0)});
    case 2:
        return tr_text(_status_key, {at(0), at(1)});
    default:
        return tr_text(_status_key, {at(0), at(1), at(2)});
    }
}

// Digital silence has no level in decibels: it reads as the level before any input does.
void MainWindow::refresh_level() {
    if (!_last_db || *_last_db <= SILENCE_DBFS) {
        set_readout(*level, tr_text("入力 −∞ dBFS"));
        return;
    }
    QString text = tr_text("入力 {db:.1f} dBFS", {{"db", *_last_db}});
    if (_clipped)
        text += QStringLiteral("  CLIP!");
    set_readout(*level, text);
}

void MainWindow::refresh_tuning_labels() {
    if (proc.input() == InputKind::Audio) {
        _refresh_audio_labels();
        return;
    }
    const double khz = proc.carrier() / 1000.0;
    setWindowTitle(
        QString::fromStdString(fmt::format("TELMIR {} — SAQ {:.3f} kHz Receiver", VERSION, khz)));
    // In each language's units: the source text is the header as it has always read.
    frequency_label->setText(
        tr_text("{frequency:.3f} kHz  /  CW  /  48 kHz PCM", {{"frequency", khz}}));
    wave_title->setText(tr_text("{frequency:.3f} kHz 包絡線 / 時間変化", {{"frequency", khz}}));
    // Run after the language switch's bindings, which hold these same sources.
    fft_title->setText(tr_text("FFTスペクトラム 16.5–17.9 kHz"));
    fft->setToolTip(
        tr_text("クリック／ドラッグで受信周波数を変更。左右キーで1 Hz、Shift併用で"
                "10 Hz。ダブルクリックで近くの信号に合わせ、Homeで17.200 kHzに戻します。"));
}

// A receiver's tone is told in hertz, and the window says it is a receiver's audio.
void MainWindow::_refresh_audio_labels() {
    const double hz = proc.carrier();
    setWindowTitle(QString::fromStdString(
        fmt::format("TELMIR {} — SAQ Receiver — {:.0f} Hz receiver audio", VERSION, hz)));
    frequency_label->setText(
        tr_text("{frequency:.0f} Hz  /  CW  /  受信機の音声", {{"frequency", hz}}));
    wave_title->setText(tr_text("{frequency:.0f} Hz 包絡線 / 時間変化", {{"frequency", hz}}));
    fft_title->setText(tr_text("FFTスペクトラム 200–3000 Hz"));
    fft->setToolTip(tr_text("クリック／ドラッグで受信周波数を変更。左右キーで1 Hz、Shift併用で"
                            "10 Hz。ダブルクリックで近くの信号に合わせ、Homeで700 Hzに戻します。"));
}

QString MainWindow::error_text(const std::exception &error) const {
    if (const auto *user = dynamic_cast<const UserError *>(&error))
        return QString::fromStdString(user->text_in(i18n));
    return QString::fromUtf8(error.what());
}

QString MainWindow::recordings_filter() const {
    return tr_text("録音ファイル") +
           QStringLiteral(" (*.wav *.w64 *.rf64 *.flac *.ogg *.oga *.opus *.mp3 *.aif *.aiff);;") +
           tr_text("すべてのファイル") + QStringLiteral(" (*)");
}

void MainWindow::warning(std::string_view title, const QString &text) {
    QMessageBox box(QMessageBox::Warning, tr_text(title), text, QMessageBox::Ok, this);
    box.exec();
}

QMessageBox::StandardButton MainWindow::question(std::string_view title, std::string_view text) {
    QMessageBox box(QMessageBox::Question, tr_text(title), tr_text(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(tr_text("はい"));
    box.button(QMessageBox::No)->setText(tr_text("いいえ"));
    box.setDefaultButton(QMessageBox::No);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MainWindow::_show_status_message(const QString &text, int timeout_ms) {
    statusBar()->showMessage(text, timeout_ms);
}

void MainWindow::_report_failure(const std::exception &error) {
    _show_status_message(tr_text("エラー: ") + error_text(error), 10000);
}

} // namespace telmir
