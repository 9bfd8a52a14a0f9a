// The window receiving a receiver's audio instead of the antenna: the Settings menu's choice and
// its setting, each kind's own receive frequency, the views, meter, labels and transcript on the
// tone band, and a keyed tone decoded and heard at the CW pitch.
#include "main_window_fixture.hpp"

#include <cmath>
#include <complex>
#include <random>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

#include "telmir/core/dsp/fft.hpp"
#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/waterfall.hpp"
#include "tools/synth/synth.hpp"

namespace telmir::test {
namespace {

TEST(InputKind, TheAntennaByDefaultAndItsFileAsItWas) {
    WindowRoot root;
    auto w = root.open();
    EXPECT_EQ(w->pipeline.input(), InputKind::Antenna);
    EXPECT_TRUE(w->antenna_action->isChecked());
    EXPECT_FALSE(w->audio_action->isChecked());
    EXPECT_EQ(w->fft->band(), ANTENNA_BAND);
    EXPECT_EQ(w->waterfall->band(), ANTENNA_BAND);
    w->close();
    const Settings saved = root.saved();
    EXPECT_FALSE(saved.contains("input_kind"));
    EXPECT_FALSE(saved.contains("audio_carrier"));
}

// The Settings menu holds the choice of the two kinds, one checked; choosing receiver audio
// tunes the tone band at its default, stores it, and leaves the antenna's frequency alone.
TEST(InputKind, TheSettingsMenuSwitchesTheKindAndStoresIt) {
    WindowRoot root;
    root.write_settings(Settings{{"carrier", 17230.0}});
    auto w = root.open();
    EXPECT_EQ(without_mnemonic(w->input_menu->menuAction()->text()), QStringLiteral("入力の種類"));
    ASSERT_EQ(w->input_menu->actions().size(), 2);
    w->audio_action->trigger();
    EXPECT_EQ(w->pipeline.input(), InputKind::Audio);
    EXPECT_TRUE(w->audio_action->isChecked());
    EXPECT_FALSE(w->antenna_action->isChecked());
    EXPECT_EQ(w->proc.carrier(), AUDIO_CARRIER);
    EXPECT_EQ(w->fft->carrier, AUDIO_CARRIER);
    EXPECT_EQ(w->waterfall->carrier, AUDIO_CARRIER);
    EXPECT_EQ(w->fft->band(), AUDIO_BAND);
    EXPECT_EQ(w->waterfall->band(), AUDIO_BAND);
    const Settings saved = root.saved();
    EXPECT_EQ(saved.at("input_kind"), SettingValue("audio"));
    EXPECT_EQ(saved.at("audio_carrier"), SettingValue(AUDIO_CARRIER));
    EXPECT_EQ(saved.at("carrier"), SettingValue(17230.0));
}

// Each kind keeps its own frequency: tuned in one, the other comes back where it was, and a
// new start comes up in the kind and at the frequency left.
TEST(InputKind, EachKindComesBackToItsOwnFrequency) {
    WindowRoot root;
    {
        auto w = root.open();
        w->save_frequency(17345.0);
        w->set_input_kind(InputKind::Audio);
        w->save_frequency(612.4);
        EXPECT_EQ(w->proc.carrier(), 612.0);
        w->save_frequency(5000.0); // clamped into the tone band
        EXPECT_EQ(w->proc.carrier(), 3000.0);
        w->save_frequency(612.0);
        w->set_input_kind(InputKind::Antenna);
        EXPECT_EQ(w->proc.carrier(), 17345.0);
        EXPECT_EQ(w->fft->carrier, 17345.0);
        w->set_input_kind(InputKind::Audio);
        EXPECT_EQ(w->proc.carrier(), 612.0);
        w->close();
    }
    auto w = root.open();
    EXPECT_EQ(w->pipeline.input(), InputKind::Audio);
    EXPECT_TRUE(w->audio_action->isChecked());
    EXPECT_EQ(w->proc.carrier(), 612.0);
    EXPECT_EQ(w->fft->band(), AUDIO_BAND);
    const Settings saved = root.saved();
    EXPECT_EQ(saved.at("carrier"), SettingValue(17345.0));
    EXPECT_EQ(saved.at("audio_carrier"), SettingValue(612.0));
}

// A stored kind the program does not know is the antenna; a stored tone outside the band is
// clamped into it.
TEST(InputKind, StoredValuesAreReadSafely) {
    const struct {
        Settings stored;
        InputKind input;
        double carrier_hz;
    } cases[] = {
        {Settings{{"input_kind", "satellite"}}, InputKind::Antenna, CARRIER},
        {Settings{{"input_kind", 3}}, InputKind::Antenna, CARRIER},
        {Settings{{"input_kind", "audio"}, {"audio_carrier", 17200.0}}, InputKind::Audio, 3000.0},
        {Settings{{"input_kind", "audio"}, {"audio_carrier", "610.6"}}, InputKind::Audio, 611.0},
        {Settings{{"input_kind", "audio"}, {"audio_carrier", nullptr}}, InputKind::Audio,
         AUDIO_CARRIER},
    };
    for (const auto &c : cases) {
        WindowRoot root;
        root.write_settings(c.stored);
        auto w = root.open();
        EXPECT_EQ(w->pipeline.input(), c.input) << json_text(c.stored);
        EXPECT_EQ(w->proc.carrier(), c.carrier_hz) << json_text(c.stored);
    }
}

// The title, frequency label, envelope title, spectrum title and tooltip say the tone in
// hertz, in every language, and go back to the antenna's texts.
TEST(InputKind, LabelsFollowTheKindInEveryLanguage) {
    WindowRoot root;
    auto w = root.open();
    const QString antenna_title = w->windowTitle();
    const QString antenna_tip = w->fft->toolTip();
    w->set_input_kind(InputKind::Audio);
    w->save_frequency(612.0);
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("SAQ Receiver — 612 Hz receiver audio")))
        << w->windowTitle().toStdString();
    EXPECT_EQ(w->frequency_label->text(), QStringLiteral("612 Hz  /  CW  /  受信機の音声"));
    EXPECT_EQ(w->wave_title->text(), QStringLiteral("612 Hz 包絡線 / 時間変化"));
    EXPECT_EQ(w->fft_title->text(), QStringLiteral("FFTスペクトラム 200–3000 Hz"));
    EXPECT_TRUE(w->fft->toolTip().contains(QStringLiteral("700 Hz")))
        << w->fft->toolTip().toStdString();
    w->change_language("en");
    EXPECT_EQ(w->frequency_label->text(), QStringLiteral("612 Hz  /  CW  /  receiver audio"));
    EXPECT_EQ(w->wave_title->text(), QStringLiteral("612 Hz envelope / time"));
    EXPECT_EQ(w->fft_title->text(), QStringLiteral("FFT spectrum 200–3000 Hz"));
    EXPECT_EQ(without_mnemonic(w->audio_action->text()),
              QStringLiteral("Receiver Audio (200–3000 Hz)"));
    w->change_language("ru");
    EXPECT_EQ(w->wave_title->text(), QStringLiteral("Огибающая 612 Гц / время"));
    EXPECT_EQ(without_mnemonic(w->input_menu->menuAction()->text()), QStringLiteral("Вход"));
    w->change_language("ja");
    w->set_input_kind(InputKind::Antenna);
    EXPECT_EQ(w->windowTitle(), antenna_title);
    EXPECT_EQ(w->fft->toolTip(), antenna_tip);
    EXPECT_EQ(w->fft_title->text(), QStringLiteral("FFTスペクトラム 16.5–17.9 kHz"));
}

// The strongest frequency of a block, to a few hertz.
double peak_hz(const std::vector<float> &x) {
    const std::size_t n = x.size();
    RealFft fft(n);
    std::vector<double> in(x.begin(), x.end());
    std::vector<std::complex<double>> bins(fft.bins());
    fft.forward(in, bins);
    std::size_t best = 1;
    for (std::size_t k = 1; k < bins.size(); ++k) {
        if (std::abs(bins[k]) > std::abs(bins[best]))
            best = k;
    }
    return static_cast<double>(best) * RATE / static_cast<double>(n);
}

// A keyed tone off the air: the meter reads it on the tone band, the decoder reads it, the
// transcript notes the tone, and the monitor plays it at the CW pitch.
TEST(InputKind, AKeyedToneIsReadHeardAndNoted) {
    WindowRoot root;
    root.write_settings(Settings{{"input_kind", "audio"}, {"audio_carrier", 600.0}, {"tone", 800}});
    auto w = root.open();
    synth::Scene scene;
    scene.carrier_hz = 608.0;
    scene.text = "CQ CQ DE SAQ K";
    scene.keying.wpm = 16.0;
    scene.snr_db = 15.0;
    scene.tail_s = 5.0;
    const std::vector<float> samples = synth::render(scene).samples;
    std::vector<float> heard;
    for (std::size_t at = 0; at + BLOCK_FRAMES <= samples.size(); at += BLOCK_FRAMES) {
        put_block(*w, std::span(samples).subspan(at, BLOCK_FRAMES));
        w->tick();
        std::vector<float> out;
        while (!(out = take_block(*w)).empty())
            heard.insert(heard.end(), out.begin(), out.end());
        if (at == BLOCK_FRAMES * 100) {
            const QString meter = w->meter->text();
            EXPECT_TRUE(meter.contains(QStringLiteral("Δf +8."))) << meter.toStdString();
        }
    }
    drain(*w);
    EXPECT_NE(pane_text(*w).toStdString().find("CQ CQ DE SAQ K"), std::string::npos)
        << pane_text(*w).toStdString();
    const std::string transcript = root.transcripts();
    EXPECT_NE(transcript.find(" UTC  600 Hz receiver audio  SNR "), std::string::npos)
        << transcript;
    // Heard 8 Hz above the pitch of 800 Hz, as it lies 8 Hz above the receive frequency.
    ASSERT_GE(heard.size(), static_cast<std::size_t>(RATE));
    EXPECT_NEAR(peak_hz(heard), 808.0, 1.0);
}

std::filesystem::path receiver_audio_fixture() {
    return std::filesystem::path(TELMIR_FIXTURES) / "receiver_audio" / "cq_600hz_8k.wav";
}

// A receiver's recording re-analysed in the antenna's window is read as receiver audio at its
// tone, which the heading names; told it is the antenna, it is read as one.
TEST(InputKind, AReceiversRecordingIsReanalysedAtItsTone) {
    WindowRoot root;
    auto w = root.open();
    w->analyse_wav(receiver_audio_fixture());
    EXPECT_EQ(
        w->decoded->toPlainText(),
        QStringLiteral("\n[WAV再解析: cq_600hz_8k.wav — 受信機の音声 600 Hz]\nCQ CQ DE SAQ K\n"));
    EXPECT_EQ(w->pipeline.input(), InputKind::Antenna); // the live reception is not touched
    EXPECT_EQ(w->proc.carrier(), CARRIER);
    w->decoded->clear();
    w->analyse_wav(receiver_audio_fixture(), InputKind::Antenna);
    // Nothing keyed lies in the antenna's band of it.
    EXPECT_EQ(w->decoded->toPlainText(), QStringLiteral("\n[WAV再解析: cq_600hz_8k.wav]\n\n"));
}

// The file dialog offers the kind beside the file; choosing one reads the recording as it.
TEST(InputKind, TheFileDialogOffersTheKind) {
    WindowRoot root;
    auto w = root.open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QStringList offered;
    QTimer::singleShot(0, w.get(), [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto *kind = dialog->findChild<QComboBox *>(QStringLiteral("analysis_input_kind"));
        ASSERT_NE(kind, nullptr);
        for (int i = 0; i < kind->count(); ++i)
            offered << kind->itemText(i);
        kind->setCurrentIndex(2);
        dialog->selectFile(QString::fromStdString(receiver_audio_fixture().string()));
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it
    });
    w->open_wav();
    EXPECT_EQ(offered, (QStringList{"録音から判定", "アンテナ（VLF 16.5–17.9 kHz）",
                                    "受信機の音声（200–3000 Hz）"}));
    EXPECT_TRUE(w->decoded->toPlainText().contains(QStringLiteral("受信機の音声 600 Hz]")))
        << w->decoded->toPlainText().toStdString();
    w->close();
}

} // namespace
} // namespace telmir::test
