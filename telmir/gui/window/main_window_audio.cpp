// Audio streams and the output check. No stream is opened yet: starting reports that audio is
// not available, while stopping, the volume and the output check's own rules work already.
#include "telmir/gui/window/main_window.hpp"

#include <QLabel>
#include <QSlider>
#include <QTimer>

namespace telmir {

void MainWindow::start_audio() {
    stop_audio();
    not_available();
}

void MainWindow::stop_audio() {
    preview_timer->stop();
    nr_proc.reset();
    input_stream.reset();
    output_stream.reset();
    outleft.clear();
    outleft_pos = 0;
    _test_left.clear();
    _test_left_pos = 0;
    // Captured input stays in q for the receive loop; pending output is dropped.
    testq.clear();
    outq.clear();
}

void MainWindow::play_output_test() {
    preview_timer->stop();
    if (volume->value() == 0) {
        show_status_message(tr_text("OUT音量 0%（消音）"), 4000);
        return;
    }
    show_status_message(tr_text("出力テスト不可: ") + tr_text("この機能はまだ使えません"), 10000);
}

void MainWindow::output_volume_changed(int value) {
    out_gain = value / 100.0;
    volume_text->setText(QString::number(value) + QStringLiteral("%"));
    // Keyboard and wheel changes play the check sound once the changes stop.
    preview_timer->start();
}

} // namespace telmir
