// The decode pane beyond the text it receives: saving and clearing it, the speed the decoder
// reads at, and the note that says what the decoder does before it has text to give.
#include "telmir/gui/window/main_window.hpp"

#include <chrono>
#include <cmath>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "telmir/core/io/staged_file.hpp"
#include "telmir/gui/widgets/decode_pane.hpp"
#include "telmir/gui/widgets/readout.hpp"

namespace telmir {

namespace {

QString qt_path(const std::filesystem::path &path) {
    return QString::fromStdU16String(path.u16string());
}

// The pane's lines joined by the platform's line separator, as every text file is written.
std::string platform_text(const QString &text) {
    std::string out;
    const std::string utf8 = text.toStdString();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\n')
            out += line_separator();
        else
            out += c;
    }
    return out;
}

} // namespace

void MainWindow::save_decoded_as() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::filesystem::path suggested =
        root / "masterdata" / fmt::format("decoded-{:%Y%m%d-%H%M%S}.txt", now);
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr_text("デコード文を保存…"), qt_path(suggested), tr_text("テキスト (*.txt)"));
    if (chosen.isEmpty())
        return;
    try {
        save_decoded(std::filesystem::path(chosen.toStdU16String()));
    } catch (const std::exception &error) {
        warning("デコード文を保存…", QString::fromUtf8(error.what()));
    }
}

void MainWindow::save_decoded(const std::filesystem::path &path) {
    StagedFile staged(path);
    SystemFile file = staged.take_file();
    file.write(platform_text(decoded->toPlainText()));
    file.sync_and_close();
    staged.commit();
}

void MainWindow::clear_decoded() {
    decoded->clear();
}

void MainWindow::refresh_decoder_state() {
    QString speed_text;
    QString note;
    if (const PreciseDecoder *precise = pipeline.precise_decoder()) {
        if (!precise->locked())
            note = tr_text("受信待ち…");
        else if (precise->learning())
            note = tr_text("送信速度を学習中…");
        else if (auto_speed->isChecked())
            speed_text = tr_text("測定 {wpm} WPM", {{"wpm", std::lround(precise->speed_wpm())}});
    } else if (const MorseDecoder *morse = pipeline.morse_decoder();
               morse != nullptr && auto_speed->isChecked()) {
        speed_text = tr_text("測定 {wpm} WPM", {{"wpm", std::lround(morse->speed_wpm())}});
    }
    if (measured_speed->text() != speed_text)
        set_readout(*measured_speed, speed_text);
    decoded->set_note(note);
}

} // namespace telmir
