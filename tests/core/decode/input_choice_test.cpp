// What a recording is read as when no one says: its kind, guessed from its rate and from which
// band holds the stronger keying, and receiver audio's tone, found where it is keyed.
#include "telmir/core/decode/input_choice.hpp"

#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/dsp/fft.hpp"
#include "telmir/core/io/recording_reader.hpp"
#include "tests/support/test_files.hpp"
#include "tools/synth/synth.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES(TELMIR_FIXTURES);

std::vector<float> read_all(const fs::path &path) {
    RecordingReader reader(path);
    std::vector<float> all;
    std::vector<float> block(65536);
    while (const std::size_t n = reader.read(block)) {
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

std::string decode(const std::vector<float> &samples, const DecodeSettings &settings) {
    ReceivePipeline pipeline(settings);
    std::string text;
    for (std::size_t at = 0; at < samples.size(); at += ReceivePipeline::CHUNK) {
        const std::size_t n = std::min(ReceivePipeline::CHUNK, samples.size() - at);
        text += pipeline.process(std::span(samples).subspan(at, n)).text;
    }
    return text + pipeline.finish();
}

// The whole recording moved up by `shift_hz`, every frequency alike (its spectrum moved by a
// whole number of bins of a length padded to fit), so receiver audio lands in the antenna's
// band as a station there would sound.
std::vector<float> moved_up(const std::vector<float> &x, double shift_hz) {
    constexpr std::size_t STEP = 240; // RATE / gcd(RATE, 200 Hz)
    const std::size_t n = (x.size() + STEP - 1) / STEP * STEP;
    const auto bins = static_cast<std::size_t>(shift_hz * static_cast<double>(n) / RATE);
    std::vector<double> in(n, 0.0);
    std::copy(x.begin(), x.end(), in.begin());
    RealFft fft(n);
    std::vector<std::complex<double>> spectrum(fft.bins());
    fft.forward(in, spectrum);
    std::vector<std::complex<double>> shifted(fft.bins());
    for (std::size_t k = bins; k < shifted.size(); ++k) {
        shifted[k] = spectrum[k - bins];
    }
    std::vector<double> out(n);
    fft.inverse(shifted, out);
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(x.size())};
}

// The 8 kHz recording of a receiver's audio (tests/fixtures/receiver_audio, made by
// tests/fixtures/scripts/make_receiver_audio_fixtures.py): known for receiver audio by its rate,
// its 600 Hz tone found, and both decoders read it at that tone: the precise decoder without a
// fault, the standard one as it reads the same recording moved up to the antenna's carrier.
TEST(InputChoice, AnEightKilohertzReceiverRecordingDecodesInBothDecoders) {
    const fs::path path = FIXTURES / "receiver_audio" / "cq_600hz_8k.wav";
    RecordingReader reader(path);
    const InputChoice choice = choose_input(reader, {});
    EXPECT_EQ(choice.input, InputKind::Audio);
    EXPECT_TRUE(choice.input_guessed);
    EXPECT_TRUE(choice.surveyed);
    ASSERT_TRUE(choice.tone);
    EXPECT_NEAR(choice.tone->frequency_hz, 600.0, 2.0);
    EXPECT_EQ(choice.carrier_hz, 600.0);

    const std::vector<float> samples = read_all(path);
    DecodeSettings settings;
    settings.input = choice.input;
    settings.carrier_hz = choice.carrier_hz;
    EXPECT_EQ(decode(samples, settings), "CQ CQ DE SAQ K");

    settings.decoder = DecoderKind::Standard;
    const std::string standard = decode(samples, settings);
    DecodeSettings on_antenna;
    on_antenna.decoder = DecoderKind::Standard;
    EXPECT_EQ(standard, decode(moved_up(samples, CARRIER - 600.0), on_antenna));
    // What the standard decoder makes of it (its speed, learnt from 12 WPM, settles late).
    EXPECT_NE(standard.find("CQ DE"), std::string::npos) << standard;
}

struct RealRecording {
    const char *file;
    double tone_hz; // as the folder's README gives it
};

constexpr RealRecording REAL_RECORDINGS[] = {
    {"beacon_6m_ssb.wav", 1260.0},         {"hf_qso_20000217_082424.wav", 1489.0},
    {"hf_qso_20000217_082601.wav", 739.0}, {"hf_weak_20000223_031927.wav", 610.0},
    {"hf_qso_20000226_181404.mp3", 617.0}, {"hf_qso_20000226_170321.mp3", 568.0},
    {"hf_qso_20000226_173115.mp3", 563.0}, {"hf_qso_20000226_173843.mp3", 599.0},
};

// Off the air (the real-cw folder kept beside the repository): every recording is receiver
// audio, its tone found within 3 Hz of the one its README gives; and the same recording at
// 48 kHz, which could hold the antenna's band, is guessed receiver audio from its bands.
TEST(InputChoice, RealRecordingsAreReceiverAudioAtTheirTone) {
    const fs::path folder(TELMIR_REAL_CW_DIR);
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "no recordings at " << folder;
    }
    for (const RealRecording &r : REAL_RECORDINGS) {
        SCOPED_TRACE(r.file);
        RecordingReader reader(folder / r.file);
        const InputChoice choice = choose_input(reader, {});
        EXPECT_EQ(choice.input, InputKind::Audio);
        ASSERT_TRUE(choice.tone);
        EXPECT_NEAR(choice.tone->frequency_hz, r.tone_hz, 3.0);

        KeyedLineSurvey survey;
        survey.add(read_all(folder / r.file));
        EXPECT_EQ(guess_input(48000, survey.strongest(ANTENNA_BAND), survey.strongest(AUDIO_BAND)),
                  InputKind::Audio);
    }
}

// Writes 16-bit PCM mono at RATE through libsndfile.
void write_wav(const fs::path &path, const std::vector<float> &samples) {
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> scaled(samples);
    for (float &v : scaled) {
        v = std::clamp(v, -1.0f, 1.0f);
    }
    sf_write_float(file, scaled.data(), static_cast<sf_count_t>(scaled.size()));
    sf_close(file);
}

// Antenna recordings, the demo recording, the keyed test at 44.1 kHz and band scenes with hum,
// neighbours, atmospherics and fading, are read as the antenna at CARRIER, without a tone.
TEST(InputChoice, AntennaRecordingsAreTheAntenna) {
    const test::TempDir dir;
    std::vector<fs::path> files = {fs::path(TELMIR_SOURCE_ROOT) / "assets" / "saq_demo.wav",
                                   FIXTURES / "recordings" / "keyed_test_44100.flac"};
    std::mt19937_64 rng(294);
    for (int i = 0; i < 4; ++i) {
        synth::Scene s;
        s.text = synth::random_message(rng, 6);
        s.snr_db = std::uniform_real_distribution<double>(0.0, 15.0)(rng);
        s.seed = rng();
        s.mains_db = i == 0 ? -6.0 : -std::numeric_limits<double>::infinity();
        s.neighbours_db = i == 1 ? 20.0 : -std::numeric_limits<double>::infinity();
        s.atmospherics_per_s = i == 2 ? 8.0 : 0.0;
        s.fading_hz = i == 3 ? 0.05 : 0.0;
        const fs::path path = dir.path() / ("scene" + std::to_string(i) + ".wav");
        write_wav(path, synth::render(s).samples);
        files.push_back(path);
    }
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        RecordingReader reader(file);
        const InputChoice choice = choose_input(reader, {});
        EXPECT_EQ(choice.input, InputKind::Antenna);
        EXPECT_TRUE(choice.input_guessed);
        EXPECT_EQ(choice.carrier_hz, CARRIER);
        EXPECT_FALSE(choice.tone);
    }
}

// What the listener says is taken, and the recording read first only where something is left
// to find.
TEST(InputChoice, TheListenersWordGoesFirst) {
    const fs::path audio_8k = FIXTURES / "receiver_audio" / "cq_600hz_8k.wav";
    const fs::path antenna = FIXTURES / "recordings" / "keyed_test_44100.flac";
    const struct {
        const fs::path *file;
        InputRequest request;
        InputKind input;
        double carrier_hz;
        bool surveyed;
    } cases[] = {
        {&audio_8k, {InputKind::Antenna, std::nullopt}, InputKind::Antenna, CARRIER, false},
        {&audio_8k, {InputKind::Audio, 640.4}, InputKind::Audio, 640.0, false},
        {&audio_8k, {std::nullopt, 640.0}, InputKind::Audio, 640.0, false}, // known by its rate
        {&audio_8k, {InputKind::Audio, 17200.0}, InputKind::Audio, 3000.0, false}, // clamped
        {&audio_8k, {InputKind::Audio, std::nullopt}, InputKind::Audio, 600.0, true},
        {&antenna, {InputKind::Antenna, 17300.0}, InputKind::Antenna, 17300.0, false},
        {&antenna, {std::nullopt, 17300.0}, InputKind::Antenna, 17300.0, true},
        // No keyed tone in the tone band: its default frequency.
        {&antenna, {InputKind::Audio, std::nullopt}, InputKind::Audio, AUDIO_CARRIER, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.file->filename() << " carrier " << c.request.carrier_hz.value_or(-1.0));
        RecordingReader reader(*c.file);
        EXPECT_EQ(needs_survey(c.request, reader.format().rate_hz), c.surveyed);
        const InputChoice choice = choose_input(reader, c.request);
        EXPECT_EQ(choice.input, c.input);
        EXPECT_EQ(choice.carrier_hz, c.carrier_hz);
        EXPECT_EQ(choice.surveyed, c.surveyed);
        EXPECT_EQ(choice.input_guessed, !c.request.input);
    }
}

// A long recording is surveyed in stretches spread over it (here four over 100 s: 0-10, 30-40,
// 60-70 and 90-100 s), the progress ending at the length planned for them: a call keyed
// throughout is found there, and one that falls between them is found by surveying the whole
// recording after all, as when it is surveyed whole from the start.
TEST(InputChoice, ALongRecordingIsSurveyedInStretches) {
    const test::TempDir dir;
    constexpr std::int64_t STRETCHES = 4;
    const auto surveyed = [&](const fs::path &path, double tone_hz, bool spread) {
        RecordingReader reader(path);
        const std::int64_t planned = survey_length(reader.frames(), STRETCHES);
        EXPECT_LT(planned, reader.frames());
        std::vector<std::int64_t> told;
        const InputChoice choice = choose_input(
            reader, {}, [&](std::int64_t done) { told.push_back(done); }, STRETCHES);
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(told.back(), planned);
        EXPECT_EQ(choice.input, InputKind::Audio);
        ASSERT_TRUE(choice.tone);
        EXPECT_NEAR(choice.tone->frequency_hz, tone_hz, 3.0);
        // Read whole, more stretches are keyed than the spread ones found.
        RecordingReader again(path);
        const InputChoice whole = choose_input(again, {});
        ASSERT_TRUE(whole.tone);
        if (spread) {
            EXPECT_LT(choice.tone->keyed_s, whole.tone->keyed_s);
        } else {
            EXPECT_EQ(choice.tone->frequency_hz, whole.tone->frequency_hz);
            EXPECT_EQ(choice.tone->strength_db, whole.tone->strength_db);
        }
    };
    std::mt19937_64 rng(296);
    synth::Scene throughout;
    throughout.carrier_hz = 730.0;
    throughout.text = synth::random_message(rng, 30);
    throughout.keying.wpm = 16.0;
    throughout.snr_db = 6.0;
    throughout.seed = 297;
    throughout.lead_s = 0.5;
    throughout.min_duration_s = 100.0;
    synth::Scene between = throughout;
    between.carrier_hz = 1130.0;
    between.text = "CQ CQ DE SAQ K";
    between.keying.wpm = 20.0;
    between.lead_s = 14.0;
    for (const auto &[scene, spread] : {std::pair{throughout, true}, std::pair{between, false}}) {
        SCOPED_TRACE(scene.carrier_hz);
        const synth::Recording rendered = synth::render(scene);
        ASSERT_GE(rendered.samples.size(), static_cast<std::size_t>(100 * RATE));
        const fs::path path = dir.path() / (std::to_string(scene.carrier_hz) + ".wav");
        write_wav(path, rendered.samples);
        surveyed(path, scene.carrier_hz, spread);
    }
}

TEST(InputChoice, GuessByRateAndBands) {
    const KeyedLine weak{600.0, -40.0, 10.0, -40.0};
    const KeyedLine strong{17200.0, -10.0, 10.0, -10.0};
    EXPECT_EQ(guess_input(8000, strong, std::nullopt), InputKind::Audio); // cannot carry it
    EXPECT_EQ(guess_input(35999, std::nullopt, std::nullopt), InputKind::Audio);
    EXPECT_EQ(guess_input(36000, std::nullopt, std::nullopt), InputKind::Antenna);
    EXPECT_EQ(guess_input(48000, strong, weak), InputKind::Antenna);
    EXPECT_EQ(guess_input(48000, weak, strong), InputKind::Audio);
    EXPECT_EQ(guess_input(48000, std::nullopt, weak), InputKind::Audio);
    EXPECT_EQ(guess_input(192000, weak, std::nullopt), InputKind::Antenna);
}

} // namespace
} // namespace telmir
