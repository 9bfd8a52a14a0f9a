// Recordings of every container, sample format and rate read back against 48 kHz references
// computed without libsndfile or libsoxr (tests/fixtures/recordings/make_fixtures.py), and the
// files that must be refused or reported, with the reasons the user reads.
#include "telmir/core/base/constants.hpp"
#include "telmir/core/i18n/user_error.hpp"
#include "telmir/core/io/recording_reader.hpp"
#include "tests/support/json_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path RECORDINGS = fs::path(TELMIR_FIXTURES) / "recordings";

// A lossy codec's error, as power against the signal's: -27 dB for the worst of the fixtures
// (Vorbis), -30 to -38 dB for Opus and MP3. A timeline shifted by a quarter of a sample at
// 48 kHz alone would give -24 dB on these tones, one sample -12 dB.
constexpr double LOSSY_ERROR_DB = -25.0;

std::vector<float> read_all(RecordingReader &reader, std::size_t chunk) {
    std::vector<float> all;
    std::vector<float> buffer(chunk);
    while (const std::size_t n = reader.read(buffer)) {
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

std::vector<float> reference(const std::string &name) {
    std::ifstream in(RECORDINGS / (name + ".f32"), std::ios::binary);
    std::vector<float> samples;
    float x = 0.0F;
    while (in.read(reinterpret_cast<char *>(&x), sizeof x)) {
        samples.push_back(x);
    }
    return samples;
}

double max_difference(const std::vector<float> &a, const std::vector<float> &b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        worst = std::max(worst, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    }
    return worst;
}

double error_db(const std::vector<float> &got, const std::vector<float> &want) {
    double error = 0.0;
    double power = 0.0;
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        const auto w = static_cast<double>(want[i]);
        const double d = static_cast<double>(got[i]) - w;
        error += d * d;
        power += w * w;
    }
    return 10.0 * std::log10(error / power);
}

TEST(RecordingFormats, EveryFormatAndRateReadsAsItsReference) {
    const nlohmann::json manifest = test::load_json_fixture("recordings/manifest.json");
    ASSERT_FALSE(manifest.empty());
    for (const auto &entry : manifest) {
        const auto name = entry["file"].get<std::string>();
        const auto rate = entry["rate"].get<int>();
        const auto comparison = entry["comparison"].get<std::string>();
        RecordingReader reader(RECORDINGS / name, entry["channel"].get<int>());
        EXPECT_EQ(reader.format().rate_hz, rate) << name;
        EXPECT_EQ(reader.channels(), entry["channels"].get<int>()) << name;
        EXPECT_EQ(reader.format().frames, entry["frames"].get<std::int64_t>()) << name;
        const std::vector<float> got = read_all(reader, 2048);
        const std::vector<float> want = reference(name);
        // The length in samples at 48 kHz rounds the file's duration; the reference rounds up.
        EXPECT_LE(std::abs(static_cast<double>(got.size()) - static_cast<double>(want.size())), 1)
            << name;
        EXPECT_EQ(reader.frames(), static_cast<std::int64_t>(got.size())) << name;
        EXPECT_EQ(reader.frames_read(), reader.format().frames) << name;
        EXPECT_FALSE(reader.cut_short()) << name;
        // A header that declares a length (WAV, RF64, FLAC, MP3 with a Xing header) declares
        // the whole file's.
        if (reader.declared_frames()) {
            EXPECT_GE(*reader.declared_frames(), entry["frames"].get<std::int64_t>()) << name;
            EXPECT_LE(*reader.declared_frames(), reader.format().frames) << name;
        }
        if (comparison == "exact") {
            EXPECT_EQ(got, want) << name;
        } else if (comparison == "converted") {
            // The two conversions differ only in their transition bands, above every tone of
            // the signal (the reference itself is good to -120 dB).
            EXPECT_LE(max_difference(got, want), entry["tolerance"].get<double>()) << name;
        } else {
            EXPECT_LE(error_db(got, want), LOSSY_ERROR_DB) << name;
        }
    }
}

// The conversion carries its state from block to block: however the stream is asked for, the
// samples are the same.
TEST(RecordingFormats, ConvertedSamplesDoNotDependOnTheBlockLength) {
    for (const char *name : {"pcm16_44100.wav", "pcm24_192k.wav", "pcm_u8_8k.wav"}) {
        RecordingReader whole(RECORDINGS / name);
        const std::vector<float> expected = read_all(whole, 100000);
        for (std::size_t chunk : {1u, 7u, 2048u}) {
            RecordingReader reader(RECORDINGS / name);
            EXPECT_EQ(read_all(reader, chunk), expected) << name << " chunk " << chunk;
        }
    }
}

// The English text of what reading `file` to its end throws, after "<path>: ".
std::string refusal_of(const std::string &file, int channel = 0) {
    const fs::path path = RECORDINGS / file;
    try {
        RecordingReader reader(path, channel);
        read_all(reader, 4096);
    } catch (const UserError &e) {
        const std::string text = packaged_text(e, "en");
        const std::string prefix = path.string() + ": ";
        return text.starts_with(prefix) ? text.substr(prefix.size()) : "(unnamed) " + text;
    } catch (const std::exception &e) {
        return std::string("(untranslated) ") + e.what();
    }
    return "(read)";
}

TEST(RecordingFormats, RefusalsNameWhatWasFoundInTheUsersWords) {
    const struct {
        const char *file;
        int channel;
        const char *english;
    } cases[] = {
        {"faulty/corrupt.flac", 0, "cannot read the file: FLAC: flac decoder lost sync."},
        {"faulty/ac3.wav", 0, "WAV with codec 0x2000 (AC-3) is not supported"},
        {"faulty/aac.m4a", 0, "MP4/M4A (AAC or ALAC) is not supported"},
        {"faulty/rate_6000.wav", 0, "a sample rate of 6000 Hz is not supported (8 to 384 kHz are)"},
        {"faulty/rate_400000.wav", 0,
         "a sample rate of 400000 Hz is not supported (8 to 384 kHz are)"},
        {"pcm16_11025_stereo.wav", 2, "no channel 3 (the file has 2)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(refusal_of(c.file, c.channel), c.english) << c.file;
    }
}

// An MP3 file whose Xing header declares 0.3 s but that holds less: the frames present are
// read, and the reader knows the file was cut short once it reaches the end.
TEST(RecordingFormats, CutMp3ReadsWhatIsThereAndKnowsItWasCut) {
    const fs::path path = RECORDINGS / "faulty" / "cut.mp3";
    RecordingReader reader(path);
    EXPECT_EQ(reader.declared_frames(), 14400);
    EXPECT_FALSE(reader.cut_short()) << "not known before the end";
    const std::vector<float> samples = read_all(reader, 2048);
    EXPECT_GT(samples.size(), 0u);
    EXPECT_LT(samples.size(), 14400u);
    const std::optional<UserError> cut = reader.cut_short();
    ASSERT_TRUE(cut);
    EXPECT_EQ(packaged_text(*cut, "en"),
              path.string() + ": the recording is cut short (0.14 s of the 0.30 s its header "
                              "declares)");
}

} // namespace
} // namespace telmir
