// What the listener hears on the test server's playback ports: the check sound after a volume
// change at the monitor's level and never while muted, and the audio settings dialog's OK
// opening again only what changed.
#include "stream_fixture.hpp"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include "telmir/core/io/settings_table.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/gui/dialogs/settings_dialog.hpp"

namespace telmir::test {
namespace {

std::unique_ptr<MainWindow> open_streaming(WindowRoot &root, const Settings &cfg) {
    root.write_settings(cfg);
    return root.open();
}

float peak_of(std::span<const float> x) {
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// The 2048-sample pieces of `out` whose strongest tone between 600 and 1400 Hz is the check
// sound's second note (1320 Hz) rather than the 700 Hz monitor.
std::vector<std::span<const float>> chime_pieces(const std::vector<float> &out) {
    std::vector<std::span<const float>> pieces;
    for (std::size_t i = 0; i + BLOCK_FRAMES <= out.size(); i += BLOCK_FRAMES) {
        const std::span<const float> piece = std::span(out).subspan(i, BLOCK_FRAMES);
        if (peak_of(piece) > 0.0f && std::fabs(peak_frequency(piece, 600.0, 1400.0) - 1320.0) < 5)
            pieces.push_back(piece);
    }
    return pieces;
}

// A weak carrier (its monitor without the automatic gain some 40 dB under the check sound):
// a volume change plays the check sound at the monitor's level, not 40 dB over it.
TEST(VolumePreview, PlaysAtTheMonitorsLevel) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    w->monitor_agc->setChecked(false);
    JackProbe probe;
    w->timer->start(TICK_MS);
    w->start_audio();
    probe.connect("probe:out", input_port(probe));
    probe.connect(output_port(probe), "probe:in");
    probe.play(sine(CARRIER, 0.004, 48000 * 6));
    QTest::qWait(1500);
    probe.record();
    QTest::qWait(500);
    w->volume->setValue(60); // as by keyboard: the sound follows 160 ms later
    QTest::qWait(1000);
    const std::vector<float> out = probe.recorded();
    const float monitor = peak_of(std::span(out).first(48000 / 2));
    ASSERT_GT(monitor, 0.0f) << "the monitor is not heard";
    const auto pieces = chime_pieces(out);
    ASSERT_FALSE(pieces.empty()) << "no check sound";
    for (const auto &piece : pieces) {
        // The monitor played at 50 %, the check sound at 60 %.
        EXPECT_NEAR(20.0 * std::log10(static_cast<double>(peak_of(piece) / (monitor * 1.2f))), 0.0,
                    3.0);
    }
}

TEST(VolumePreview, IsSilentWhileMutedAndTheOutputCheckIsNot) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    w->mute->setChecked(true);
    JackProbe probe;
    w->start_audio();
    probe.connect(output_port(probe), "probe:in");
    probe.record();
    w->volume->setValue(70);
    w->volume->setSliderDown(true);
    w->volume->setSliderDown(false); // sliderReleased
    QTest::qWait(900);
    std::vector<float> out = probe.recorded();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));

    probe.record();
    w->play_output_test();
    QTest::qWait(900);
    out = probe.recorded();
    EXPECT_NE(find_exact(out, chime_at(*w, 0.7)), std::string::npos);
}

// Answers the audio settings dialog with `change` applied, then OK.
template <class F> void answer_audio_settings(MainWindow &w, F change) {
    when_modal<SettingsDialog>([change](SettingsDialog &dialog) {
        change(dialog);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    WarningCatcher warnings;
    w.audio_settings();
    EXPECT_TRUE(warnings.texts.empty()) << warnings.texts.front().toStdString();
}

// OK with only the tone changed plays the new tone and leaves the streams alone, a recording
// played as input included; a new output opens the output alone; a new input goes back to the
// sound card.
TEST(AudioSettingsOk, OpensAgainOnlyWhatChanged) {
    WindowRoot root;
    auto w = open_streaming(root, jack_settings());
    w->timer->start(TICK_MS);
    w->start_audio();
    w->play_input_file(resource_dir() / "assets" / "saq_demo.wav", true);
    const RecordingSource *playing = w->input_file.get();
    const AudioStream *output = w->output_stream.get();
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(output, nullptr);

    answer_audio_settings(*w, [](SettingsDialog &dialog) { dialog.tone->setValue(800); });
    EXPECT_DOUBLE_EQ(w->proc.tone(), 800.0);
    EXPECT_EQ(w->input_file.get(), playing);
    EXPECT_EQ(w->output_stream.get(), output);
    EXPECT_TRUE(output->active());
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / 録音入力: saq_demo.wav"));
    const std::size_t queued = w->q.size_approx();
    EXPECT_TRUE(wait_for([&] { return w->pipeline.samples_in() > 48000 * 2; }))
        << "the recording stopped feeding the input (" << queued << " blocks queued)";

    // Another output: the recording plays on, heard on the new output.
    const int other = stored(w->cfg, keys::OUTPUT).value_or(0) == 0 ? 1 : 0;
    answer_audio_settings(*w, [other](SettingsDialog &dialog) {
        dialog.outputs->setCurrentIndex(dialog.outputs->findData(other));
    });
    EXPECT_EQ(w->input_file.get(), playing);
    ASSERT_TRUE(w->output_stream);
    EXPECT_TRUE(w->output_stream->active());

    // Another input channel: the sound card again.
    answer_audio_settings(*w, [](SettingsDialog &dialog) { dialog.channel->setCurrentIndex(1); });
    EXPECT_FALSE(w->input_file);
    ASSERT_TRUE(w->input_stream);
    EXPECT_EQ(w->input_stream->channels(), 2);
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / 48 kHz"));
}

} // namespace
} // namespace telmir::test
