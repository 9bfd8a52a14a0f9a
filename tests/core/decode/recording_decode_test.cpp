// Recordings in other formats and at other rates decode as their 48 kHz 16-bit versions do.
#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/io/recording_reader.hpp"
#include "tools/synth/synth.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

constexpr double DOT_S = 1.2 / 15.0; // 15 WPM
constexpr double LEAD_S = 0.5;
constexpr double EDGE_S = 0.005;

// Key-down intervals of `text` at 15 WPM after LEAD_S of silence.
std::vector<synth::Mark> marks_of(const std::string &text) {
    std::vector<synth::Mark> marks;
    double t = LEAD_S;
    for (const char c : text) {
        if (c == ' ') {
            t += 4 * DOT_S; // a word gap of seven dots with the three after the letter
            continue;
        }
        for (const char element : synth::morse_code(c)) {
            const double length = element == '-' ? 3 * DOT_S : DOT_S;
            marks.push_back({t, t + length});
            t += length + DOT_S;
        }
        t += 2 * DOT_S;
    }
    return marks;
}

// One antenna recording as a formula of time, so that it can be sampled at any rate: a
// 17.2 kHz carrier of 0.1 keyed with raised-cosine edges, in a band of 16 steady lines between
// 16 and 18.4 kHz (about 20 dB below the carrier in 220 Hz).
class Antenna {
public:
    explicit Antenna(const std::string &text) : _marks(marks_of(text)) {
        std::mt19937_64 random(29);
        std::uniform_real_distribution<double> hz(16000.0, 18400.0);
        std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
        for (int i = 0; i < 16; ++i) {
            _lines.push_back({hz(random), phase(random)});
        }
    }

    double length_s() const { return _marks.back().end_s + 1.0; }

    double at(double t) const {
        double key = 0.0;
        for (const synth::Mark &m : _marks) {
            const double on = std::clamp((t - m.start_s) / EDGE_S + 0.5, 0.0, 1.0);
            const double off = std::clamp((m.end_s - t) / EDGE_S + 0.5, 0.0, 1.0);
            key += 0.5 - 0.5 * std::cos(std::numbers::pi * std::min(on, off));
        }
        double x = 0.1 * key * std::sin(2.0 * std::numbers::pi * 17200.0 * t);
        for (const Line &line : _lines) {
            x += 0.008 * std::sin(2.0 * std::numbers::pi * line.hz * t + line.phase);
        }
        return x;
    }

private:
    struct Line {
        double hz;
        double phase;
    };
    std::vector<synth::Mark> _marks;
    std::vector<Line> _lines;
};

void write_file(const fs::path &path, const std::vector<double> &samples, int rate, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        double best = 0.0; // the highest bit rate keeps the top of the band
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &best, sizeof best);
    }
    ASSERT_EQ(sf_writef_double(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

void write_antenna(const Antenna &antenna, const fs::path &path, int rate, int format) {
    std::vector<double> samples(static_cast<std::size_t>(antenna.length_s() * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = antenna.at(static_cast<double>(i) / rate);
    }
    write_file(path, samples, rate, format);
}

DecodeSettings at_15_wpm(DecoderKind kind) {
    DecodeSettings settings;
    settings.decoder = kind;
    settings.wpm = 15;
    settings.auto_speed = kind == DecoderKind::Precise;
    return settings;
}

class RecordingDecode : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(_folder); }
    fs::path file(const std::string &name) {
        fs::create_directories(_folder);
        return _folder / name;
    }

private:
    // Drawn, not fixed: other test runs may share the temporary folder.
    fs::path _folder = fs::temp_directory_path() /
                       ("telmir_recording_decode_" + std::to_string(std::random_device{}()));
};

// A sound card at 192 kHz with 24 bits and one at 48 kHz with 16 bits record the same antenna:
// each decoder reads the same text from either file (the standard one, without a lead-in to
// learn from, loses the first letter in both).
TEST_F(RecordingDecode, A192kHz24BitRecordingDecodesAsIts48kHz16BitVersion) {
    const Antenna antenna("TEST DE SAQ");
    const fs::path high = file("antenna_192k.wav");
    const fs::path plain = file("antenna_48k.wav");
    write_antenna(antenna, high, 192000, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    write_antenna(antenna, plain, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string precise = decode_wav(plain, at_15_wpm(DecoderKind::Precise));
    EXPECT_EQ(precise, "TEST DE SAQ");
    EXPECT_EQ(decode_wav(high, at_15_wpm(DecoderKind::Precise)), precise);
    const std::string standard = decode_wav(plain, at_15_wpm(DecoderKind::Standard));
    EXPECT_NE(standard.find("DE SAQ"), std::string::npos) << standard;
    EXPECT_EQ(decode_wav(high, at_15_wpm(DecoderKind::Standard)), standard);
}

// The demo recording as a listener would share it: FLAC and MP3 decode to its text.
TEST_F(RecordingDecode, FlacAndMp3OfTheDemoDecode) {
    const fs::path demo = fs::path(TELMIR_SOURCE_ROOT) / "assets" / "saq_demo.wav";
    RecordingReader reader(demo);
    std::vector<float> block(static_cast<std::size_t>(reader.frames()));
    block.resize(reader.read(block));
    const std::vector<double> samples(block.begin(), block.end());
    const std::string expected = decode_wav(demo, DecodeSettings{});
    EXPECT_EQ(expected, "VVV DE SAQ");
    const fs::path flac = file("demo.flac");
    const fs::path mp3 = file("demo.mp3");
    write_file(flac, samples, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write_file(mp3, samples, 48000, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    EXPECT_EQ(decode_wav(flac, DecodeSettings{}), expected);
    EXPECT_EQ(decode_wav(mp3, DecodeSettings{}), expected);
}

} // namespace
} // namespace telmir
