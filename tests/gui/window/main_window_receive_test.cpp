// The receive loop, tuning and the filter band of the main window.
#include "main_window_fixture.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QTextCursor>

#include "telmir/gui/widgets/plot.hpp"
#include "tools/synth/synth.hpp"

namespace telmir::test {
namespace {

// Reads the file without the program's own reader, so the stored bytes are checked independently.
// A single byte left at the end is dropped, because the two-byte read then fails.
std::vector<std::int16_t> wav_samples(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    // Skips the 44-byte header of a plain PCM WAV file; a header with further chunks would not fit
    // this offset.
    in.seekg(44);
    std::vector<std::int16_t> out;
    char bytes[2];
    // Samples are little-endian. The casts to unsigned char stop a byte of 0x80 or more from
    // spreading its sign bit: 00 C0 gives 0xC000, which becomes -16384 as a 16-bit value.
    while (in.read(bytes, 2))
        out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[0]) |
                                                (static_cast<unsigned char>(bytes[1]) << 8)));
    return out;
}

TEST(ReceiveLoop, LevelIsMeasuredBeforeTheGainWithFloorAndStrictClip) {
    struct Case {
        const char *name;
        float peak; // the block's largest magnitude, placed at one sample, sign included
        double db;
        const char *text;
    };
    const Case cases[] = {
        // Digital silence has no level in decibels (the floor is only what is stored).
        {"silence", 0.0f, -200.0, "入力 −∞ dBFS"},
        {"half scale", 0.5f, -6.0206, "入力 -6.0 dBFS"},
        {"exactly 0.98", 0.98f, -0.1755, "入力 -0.2 dBFS"},
        {"just above 0.98", std::nextafter(0.98f, 1.0f), -0.1755, "入力 -0.2 dBFS  CLIP!"},
        {"full scale", 1.0f, 0.0, "入力 0.0 dBFS  CLIP!"},
        {"negative full scale", -1.0f, 0.0, "入力 0.0 dBFS  CLIP!"},
    };
    WindowRoot root;
    auto w = root.open();
    w->gain->setValue(200); // the level reads the block as it came in
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> block(2048, 0.0f);
        block[700] = c.peak;
        block[701] = c.peak / 2; // smaller samples do not count
        put_block(*w, block);
        w->tick();
        ASSERT_TRUE(w->_last_db.has_value());
        EXPECT_NEAR(*w->_last_db, c.db, 1e-3);
        EXPECT_EQ(w->level->text(), QString::fromUtf8(c.text));
    }
    // A tick without blocks leaves the level as it was.
    w->tick();
    EXPECT_EQ(w->level->text(), QStringLiteral("入力 0.0 dBFS  CLIP!"));
}

// The first tick processes 32 of the 40 blocks and leaves 8 for the second. Each processed block
// puts one monitor block into the output queue, while the sample history stops at 8192, the length
// of four blocks.
TEST(ReceiveLoop, TakesAtMost32BlocksPerTick) {
    WindowRoot root;
    auto w = root.open();
    put_tone_blocks(*w, 40);
    w->tick();
    EXPECT_EQ(w->proc.sample_index(), 32 * 2048);
    EXPECT_EQ(w->q.size_approx(), 8u);
    EXPECT_EQ(w->outq.size_approx(), 32u);
    w->tick();
    EXPECT_EQ(w->proc.sample_index(), 40 * 2048);
    EXPECT_TRUE(w->q.empty_approx());
    EXPECT_EQ(w->outq.size_approx(), 40u);
    EXPECT_EQ(w->samples.size(), 8192u);
}

// A full output queue loses its oldest block and the new one, so it settles between 99 and 100.
TEST(ReceiveLoop, FullOutputQueueLosesOldestAndNewBlock) {
    WindowRoot root;
    auto w = root.open();
    const auto fill = [&](int blocks) {
        // Portions of 25 stay below the 32 blocks a tick takes, so the input queue is empty after
        // each tick and each block put in has reached the output side.
        for (int done = 0; done < blocks; done += 25) {
            put_tone_blocks(*w, std::min(25, blocks - done));
            w->tick();
        }
    };
    fill(100);
    EXPECT_EQ(w->outq.size_approx(), 100u);
    // At 100 the queue is full: the oldest block goes and the new one is lost too, leaving 99. The
    // next block finds a free place and brings it back to 100.
    fill(1);
    EXPECT_EQ(w->outq.size_approx(), 99u);
    fill(1);
    EXPECT_EQ(w->outq.size_approx(), 100u);
    fill(1);
    EXPECT_EQ(w->outq.size_approx(), 99u);
}

// Every 24th envelope value from each block's first, restarting at every block, matches an
// independent chain fed the same blocks with the same gain.
TEST(ReceiveLoop, EnvelopeHistoryTakesEvery24thValueOfEachBlock) {
    WindowRoot root;
    auto w = root.open();
    w->gain->setValue(150);
    // The last argument is half the filter width: the window's initial 220 Hz corresponds to 110
    // here.
    SAQProcessor reference(RATE, CARRIER, 700.0, 110.0);
    std::vector<double> expected;
    std::size_t first = 0;
    for (std::size_t n : {50u, 50u, 24u, 25u, 2048u}) {
        // `first` is the running sample position, so the tone continues in phase from one block to
        // the next.
        const auto block = sine(CARRIER, 0.2, n, first);
        first += n;
        const ProcessResult r = reference.process(block, 1.5);
        for (std::size_t i = 0; i < n; i += 24)
            expected.push_back(r.envelope[i]);
        put_block(*w, block);
    }
    w->tick();
    // A block of n samples gives n/24 values, rounded up: 50 gives those at 0, 24 and 48, and 2048
    // gives 86, the last at 2040. That makes 95 in all; a count running on across the 2197 samples
    // would give only 92.
    ASSERT_EQ(expected.size(), 3u + 3u + 1u + 2u + 86u);
    // Exact equality of doubles is intended, since both chains do the same arithmetic on the same
    // blocks.
    EXPECT_EQ(w->wave->data, expected);
    EXPECT_EQ(w->envelopes.values(), expected);
}

TEST(ReceiveLoop, HistoriesKeepOnlyTheNewestValues) {
    WindowRoot root;
    auto w = root.open();
    SAQProcessor reference(RATE, CARRIER, 700.0, 110.0);
    double last_envelope = 0.0;
    std::vector<float> last_block;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 25; ++b) {
            last_block = sine(CARRIER, 0.1, 2048, static_cast<std::size_t>(round * 25 + b) * 2048);
            // 2040 = 85 · 24 is the last position in a block of 2048 that the history takes.
            last_envelope = reference.process(last_block).envelope[2040];
            put_block(*w, last_block);
        }
        w->tick();
    }
    // Each block adds 86 values, so the oldest 600 have been pushed out.
    EXPECT_EQ(w->envelopes.size(), 8000u); // 100 blocks gave 8600 values
    EXPECT_EQ(w->envelopes.values().back(), last_envelope);
    const std::vector<float> held = w->samples.values();
    ASSERT_EQ(held.size(), 8192u);
    EXPECT_TRUE(std::equal(last_block.begin(), last_block.end(), held.end() - 2048));
}

TEST(ReceiveLoop, SpectrumIsDrawnOnceMoreThan512SamplesAreHeld) {
    WindowRoot root;
    auto w = root.open();
    w->tick();
    EXPECT_TRUE(w->fft->data.empty());
    EXPECT_TRUE(w->wave->data.empty());
    put_block(*w, sine(CARRIER, 0.1, 512));
    w->tick();
    EXPECT_TRUE(w->fft->data.empty());
    EXPECT_FALSE(w->wave->data.empty());
    put_block(*w, sine(CARRIER, 0.1, 1, 512));
    w->tick();
    // The 513-point spectrum's bins in the band and the 50 Hz beside it: 16450..17950 Hz holds
    // the bins 176 (16467.8 Hz) to 191 (17871.3 Hz).
    EXPECT_EQ(w->fft->data.size(), 16u);
    EXPECT_EQ(w->fft->freq.size(), w->fft->data.size());
    EXPECT_DOUBLE_EQ(w->fft->freq.front(), 176.0 * RATE / 513.0);
    EXPECT_DOUBLE_EQ(w->fft->freq.back(), 191.0 * RATE / 513.0);
}

TEST(ReceiveLoop, TickWithoutBlocksStillRedrawsTheViewsAndReportsOverrun) {
    WindowRoot root;
    auto w = root.open();
    put_tone_blocks(*w, 1);
    w->tick();
    const QString level = w->level->text();
    const std::vector<double> envelope = w->envelopes.values();

    w->wave->set_data({});
    w->fft->set_data({});
    w->dropped = 2;
    w->tick();
    EXPECT_EQ(w->proc.sample_index(), 2048);
    EXPECT_EQ(w->level->text(), level);
    EXPECT_EQ(w->envelopes.values(), envelope);
    EXPECT_EQ(w->wave->data, envelope);
    EXPECT_FALSE(w->fft->data.empty());
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / audio overrun 2"));
}

// The speed controls and the gain reach the pipeline as they change, before the next tick's
// blocks, and the tick reads nothing again: a tone written into the map by anything but the
// settings dialog (which applies it itself) stays out of the chain.
TEST(ReceiveLoop, ControlsReachThePipelineWhenTheyChangeAndTheTickReadsNoSetting) {
    WindowRoot root;
    root.write_settings(Settings{{"wpm", 20}, {"auto", false}, {"gain", 150}});
    auto w = root.open();
    const PreciseDecoder *decoder = w->pipeline.precise_decoder();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->wpm(), 20) << "the stored controls apply from the first block";
    EXPECT_FALSE(decoder->auto_speed());
    EXPECT_DOUBLE_EQ(w->pipeline.gain(), 1.5);

    w->speed->setValue(30);
    EXPECT_EQ(decoder->wpm(), 30);
    w->auto_speed->setChecked(true);
    EXPECT_TRUE(decoder->auto_speed());
    w->gain->setValue(40);
    EXPECT_DOUBLE_EQ(w->pipeline.gain(), 0.4);

    w->cfg["tone"] = 800;
    put_tone_blocks(*w, 1);
    w->tick();
    EXPECT_DOUBLE_EQ(w->proc.tone(), 700.0);
    EXPECT_EQ(decoder->wpm(), 30);
    EXPECT_TRUE(decoder->auto_speed());
}

TEST(ReceiveLoop, OverrunStatusReplacesAnyOtherStatusOnEveryTick) {
    WindowRoot root;
    auto w = root.open();
    w->tick();
    // With a count of zero the tick leaves the status alone.
    EXPECT_EQ(w->status->text(), QStringLiteral("準備中"));
    w->dropped = 1;
    w->tick();
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / audio overrun 1"));
    w->set_status("RX / 48 kHz");
    w->stop_audio(); // a restart of the streams does not clear the count
    w->tick();
    EXPECT_EQ(w->status->text(), QStringLiteral("RX / audio overrun 1"));
    // The key is stored with its placeholder still open, so the status can be put together again
    // in another language with the current count.
    EXPECT_EQ(w->_status_key, "RX / audio overrun {count}");
}

// The window's chain reads every block at the gain slider's factor, in order, whatever its
// length: its text and envelope are those of a pipeline fed the same blocks directly.
TEST(ReceiveLoop, PipelineGetsEachBlockAtTheSliderGain) {
    synth::Scene scene;
    // Long enough for the precise decoder's first text, which waits ten seconds after it
    // finds the station.
    scene.text = "VVV VVV CQ CQ DE SAQ SAQ = TEST TEST = CQ DE SAQ";
    scene.keying.wpm = 14.0;
    scene.snr_db = 12.0;
    const std::vector<float> signal = synth::render(scene).samples;
    for (const char *kind : {"standard", "precise"}) {
        SCOPED_TRACE(kind);
        WindowRoot root;
        root.write_settings(Settings{{"decoder", kind}});
        auto w = root.open();
        w->gain->setValue(150);
        DecodeSettings settings;
        settings.decoder = decoder_kind(kind);
        settings.gain = 1.5;
        settings.envelope = true;
        ReceivePipeline reference(settings);
        std::string expected;
        std::vector<double> last_envelope;
        // Blocks of the live length and of the self-tests' shortest, in turn.
        std::size_t n = 0;
        for (int b = 0; n < signal.size(); ++b) {
            const std::size_t length =
                std::min<std::size_t>(b % 2 == 0 ? 2048 : 896, signal.size() - n);
            const auto block = std::span(signal).subspan(n, length);
            n += length;
            const DecodedChunk out = reference.process(block);
            expected += out.text;
            last_envelope.assign(out.envelope.begin(), out.envelope.end());
            put_block(*w, block);
            if (b % 30 == 29)
                w->tick();
        }
        drain(*w);
        w->tick();
        EXPECT_FALSE(expected.empty()) << "the decoder produced no text to compare";
        EXPECT_EQ(pane_text(*w).toStdString(), expected);
        ASSERT_FALSE(last_envelope.empty());
        EXPECT_EQ(w->envelopes.values().back(),
                  last_envelope[(last_envelope.size() - 1) / 24 * 24]);
    }
}

TEST(ReceiveLoop, DecodedTextIsInsertedOnceAtTheEndAndAppendedOnce) {
    WindowRoot root;
    auto w = open_standard(root);
    w->decoded->setPlainText(QStringLiteral("xyz"));
    QTextCursor cursor = w->decoded->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(2, QTextCursor::KeepAnchor); // a selection must not be replaced
    w->decoded->setTextCursor(cursor);

    std::size_t n = put_keyed_e(*w);
    drain(*w);
    const QString first = w->decoded->toPlainText();
    ASSERT_TRUE(first.startsWith(QStringLiteral("xyzE"))) << first.toStdString();
    // The reader's selection stays as it was.
    EXPECT_EQ(w->decoded->textCursor().selectedText(), QStringLiteral("xy"));
    const std::string added = first.mid(3).toStdString();
    const std::string transcript = root.transcripts();
    EXPECT_EQ(transcript.size() - transcript.rfind("]\n" + added), 2 + added.size()) << transcript;
    EXPECT_EQ(transcript.find(added), transcript.rfind(added));

    put_tone_blocks(*w, 1, CARRIER, 0.0, n);
    n += 2048;
    w->tick(); // nothing decoded: nothing added anywhere
    EXPECT_EQ(w->decoded->toPlainText(), first);
    EXPECT_EQ(root.transcripts(), transcript);

    put_keyed_e(*w, n);
    drain(*w);
    const QString second = w->decoded->toPlainText();
    ASSERT_TRUE(second.startsWith(first + QStringLiteral("E"))) << second.toStdString();
    EXPECT_EQ(root.transcripts(), transcript + second.mid(first.size()).toStdString());
}

// The decode pane is fed by the real decoder: a carrier keyed as "E" (one dot) at 12 WPM.
// The standard decoder: one short dot is too little for the precise one's squelch to open.
TEST(ReceiveLoop, KeyedCarrierIsDecodedIntoThePane) {
    WindowRoot root;
    root.write_settings(Settings{{"decoder", "standard"}});
    auto w = root.open();
    w->auto_speed->setChecked(false);
    // The speed controls take effect at a tick, so this one has to come before the keyed blocks. A
    // dot lasts 1.2 s / 12 WPM = 0.1 s.
    w->tick(); // pins the dot to 0.1 s
    std::size_t n = 0;
    const auto keyed = [&](bool on, int blocks) {
        for (int b = 0; b < blocks; ++b, n += 2048) {
            auto block = sine(CARRIER, on ? 0.2 : 0.0, 2048, n);
            put_block(*w, block);
        }
    };
    keyed(false, 10);
    keyed(true, 3); // 128 ms mark: a dot at 0.1 s
    // 20 silent blocks last about 0.85 s, well beyond the three dots that end a letter. 33 blocks
    // are queued and the tick takes 32, so the one left over is silence.
    keyed(false, 20);
    w->tick();
    EXPECT_EQ(w->decoded->toPlainText().trimmed(), QStringLiteral("E"));
}

TEST(ReceiveLoop, RecordingGetsTheRawBlocksBeforeTheGain) {
    WindowRoot root;
    auto w = root.open();
    w->gain->setValue(200);
    w->toggle_record();
    ASSERT_TRUE(w->recorder);
    // The path is taken while recording, because the recorder is gone once it is stopped.
    const std::filesystem::path wav = w->recorder->path();
    put_block(*w, std::vector<float>(1000, 0.25f));
    put_block(*w, std::vector<float>(500, -0.5f));
    w->tick();
    w->toggle_record();
    const std::vector<std::int16_t> stored = wav_samples(wav);
    ASSERT_EQ(stored.size(), 1500u);
    // Full scale is 32768, so 0.25 is stored as 8192 and -0.5 as -16384. With the doubled gain
    // applied, they would be twice as large.
    EXPECT_EQ(stored.front(), 8192);
    EXPECT_EQ(stored.back(), -16384);
}

// The next monitor block of a freshly reset reducer starts with `hop` samples of silence.
bool reducer_restarted(const std::vector<float> &block) {
    return std::all_of(block.begin(), block.begin() + MonitorNoiseReducer::HOP,
                       [](float x) { return x == 0.0f; });
}

// Whether the standard decoder holds anything of the signal so far: a reset sets its clock to 0.
bool decoder_holds_signal(const MainWindow &w) {
    // Works only for a window that runs the standard decoder, hence open_standard in the tests
    // that call it.
    return standard_decoder(w).elapsed() > 0.0;
}

TEST(Tuning, EffectiveRetuneResetsEverythingHeldForTheOldFrequency) {
    WindowRoot root;
    auto w = open_standard(root);
    // Level 0 is the OFF entry; a level above it puts the reducer to work, so its restart can be
    // heard in the monitor blocks.
    w->pipeline.set_noise_level(1);
    std::size_t n = 0;
    // Feeds blocks of a tone at the current carrier; returns the newest monitor block.
    const auto feed = [&](int blocks) {
        put_tone_blocks(*w, blocks, w->proc.carrier(), 0.1, n);
        n += static_cast<std::size_t>(blocks) * 2048;
        w->tick();
        std::vector<float> newest;
        // Empties the output queue as well, so the next step starts counting from zero queued
        // blocks.
        while (!w->outq.empty_approx())
            newest = take_block(*w);
        return newest;
    };
    feed(4);
    const std::string file_before = root.settings_text();

    struct Step {
        double request;
        double carrier;
        bool effective;
    };
    // The order matters, as each step starts from the carrier the previous one left. Requests are
    // rounded to whole hertz and held between 16500 and 17900: 17200.4 rounds to the current 17200
    // and resets nothing, 30000 becomes 17900, and 20000 then also gives 17900, so it has no
    // effect.
    const Step steps[] = {{17201.0, 17201.0, true},  {17200.0, 17200.0, true},
                          {17200.4, 17200.0, false}, {17199.5, 17200.0, false},
                          {30000.0, 17900.0, true},  {20000.0, 17900.0, false},
                          {16000.0, 16500.0, true}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.request);
        // Fills every history and queue again, so that an emptied one after the retune can only
        // come from the retune.
        put_tone_blocks(*w, 2, w->proc.carrier(), 0.1, n);
        n += 2 * 2048;
        w->tick();
        ASSERT_FALSE(w->envelopes.empty());
        const std::size_t queued = w->outq.size_approx();
        const auto held = w->samples.values();
        const auto sample_index = w->proc.sample_index();
        const QString level = w->level->text();
        ASSERT_TRUE(decoder_holds_signal(*w));

        w->tune_frequency(s.request);
        EXPECT_DOUBLE_EQ(w->proc.carrier(), s.carrier);
        EXPECT_DOUBLE_EQ(w->cfg.at("carrier").as_double(), s.carrier);
        EXPECT_DOUBLE_EQ(w->fft->carrier, s.carrier);
        EXPECT_TRUE(w->windowTitle().contains(QString::number(s.carrier / 1000.0, 'f', 3)));
        EXPECT_EQ(decoder_holds_signal(*w), !s.effective);
        EXPECT_EQ(w->envelopes.empty(), s.effective);
        EXPECT_EQ(w->wave->data.empty(), s.effective);
        EXPECT_EQ(w->outq.size_approx(), s.effective ? 0u : queued);
        // Never touched by tuning.
        EXPECT_EQ(w->samples.values(), held);
        // The index runs on, so a retune clears filters and decoder without starting the sample
        // count again.
        EXPECT_EQ(w->proc.sample_index(), sample_index);
        EXPECT_EQ(w->level->text(), level);

        // Runs last because feeding a block would refill the histories checked above.
        EXPECT_EQ(reducer_restarted(feed(1)), s.effective);
    }
    // tune_frequency changes only the settings in memory; writing them is left to the commit.
    EXPECT_EQ(root.settings_text(), file_before) << "tuning alone writes nothing";
}

// The precise decoder has a detector of its own, which follows every effective retune.
TEST(Tuning, PreciseDecoderListensOnTheNewFrequency) {
    WindowRoot root;
    auto w = root.open();
    // The pointer is read again after each retune, so the decoder has to be retuned in place, not
    // replaced.
    const PreciseDecoder *decoder = w->pipeline.precise_decoder();
    ASSERT_NE(decoder, nullptr);
    for (const auto &[request, carrier] :
         {std::pair{17201.4, 17201.0}, std::pair{16000.0, 16500.0}, std::pair{16500.2, 16500.0}}) {
        w->tune_frequency(request);
        EXPECT_DOUBLE_EQ(decoder->carrier(), carrier) << request;
    }
}

TEST(Tuning, CommitAlwaysWritesTheSettings) {
    WindowRoot root;
    auto w = open_standard(root);
    put_tone_blocks(*w, 2);
    w->tick();
    // Removing the file makes its return proof that the commit wrote it.
    std::filesystem::remove(root.settings_file());
    w->save_frequency(17200.0); // the current frequency: nothing reset, still saved
    EXPECT_TRUE(decoder_holds_signal(*w));
    ASSERT_TRUE(std::filesystem::exists(root.settings_file()));
    EXPECT_DOUBLE_EQ(root.saved().at("carrier").as_double(), 17200.0);
    w->save_frequency(17380.4);
    EXPECT_FALSE(decoder_holds_signal(*w));
    EXPECT_DOUBLE_EQ(root.saved().at("carrier").as_double(), 17380.0);
    EXPECT_TRUE(w->frequency_label->text().contains(QStringLiteral("17.380")));
}

TEST(Tuning, PlotGesturesTuneAndCommit) {
    WindowRoot root;
    auto w = root.open();
    // Key events act on the plot, so it takes the focus first. Shift with the right arrow moves up
    // by 10 Hz, Home returns to 17200, and both save at once.
    w->fft->setFocus();
    QTest::keyClick(w->fft, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(w->proc.carrier(), 17210.0);
    EXPECT_DOUBLE_EQ(root.saved().at("carrier").as_double(), 17210.0);
    QTest::keyClick(w->fft, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(w->proc.carrier(), 17200.0);
    EXPECT_DOUBLE_EQ(root.saved().at("carrier").as_double(), 17200.0);
}

TEST(Filters, BandwidthChangeRebuildsTheChainAndSaves) {
    WindowRoot root;
    auto w = open_standard(root);
    put_tone_blocks(*w, 2);
    w->tick();
    ASSERT_TRUE(decoder_holds_signal(*w));
    const auto envelope = w->envelopes.values();
    const std::size_t queued = w->outq.size_approx();

    // The entry is found by its item data, the full width of 100 Hz. The processor gets half of
    // it, 50, while the plot and the settings keep the full width.
    w->bandwidth->setCurrentIndex(w->bandwidth->findData(100));
    EXPECT_DOUBLE_EQ(w->proc.bandwidth(), 50.0);
    EXPECT_DOUBLE_EQ(w->fft->bandwidth, 100.0);
    EXPECT_FALSE(decoder_holds_signal(*w));
    // Unlike a retune, the views and the pending monitor audio stay.
    EXPECT_EQ(w->envelopes.values(), envelope);
    EXPECT_EQ(w->outq.size_approx(), queued);
    const Settings saved = root.saved();
    EXPECT_EQ(saved.at("bandwidth"), 100);
    // Both filter settings are written together, although only the width changed.
    EXPECT_EQ(saved.at("nr"), 0);
}

TEST(Filters, NoiseLevelChangeResetsOnlyTheReducer) {
    WindowRoot root;
    auto w = open_standard(root);
    // The reducer's restart shows at the monitor's start unless the gain's delay covers it.
    w->monitor_agc->setChecked(false);
    put_tone_blocks(*w, 2, CARRIER, 0.1, 0);
    w->tick();
    w->nr->setCurrentIndex(2);
    EXPECT_EQ(w->nr_proc.level(), 2);
    EXPECT_DOUBLE_EQ(w->proc.bandwidth(), 110.0);
    EXPECT_TRUE(decoder_holds_signal(*w));
    EXPECT_EQ(root.saved().at("nr"), 2);
    EXPECT_EQ(root.saved().at("bandwidth"), 220);

    // While the level stays, the reducer keeps its state across a save of the same values.
    put_tone_blocks(*w, 3, CARRIER, 0.1, 2 * 2048);
    w->tick();
    w->filters_changed();
    w->outq.clear();
    put_tone_blocks(*w, 1, CARRIER, 0.1, 5 * 2048);
    w->tick();
    EXPECT_FALSE(reducer_restarted(take_block(*w)));

    w->nr->setCurrentIndex(3);
    w->outq.clear();
    put_tone_blocks(*w, 1, CARRIER, 0.1, 6 * 2048);
    w->tick();
    EXPECT_TRUE(reducer_restarted(take_block(*w)));
    EXPECT_TRUE(decoder_holds_signal(*w));
}

} // namespace
} // namespace telmir::test
