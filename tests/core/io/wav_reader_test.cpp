/*
 * Checks reading of 48 kHz 16-bit PCM WAV files as one channel of floats, and writing of float WAV
 * files with their values untouched. The reader's tests open prepared fixtures, either draining
 * them chunk by chunk until a read returns 0 or turning the constructor's exception into text to
 * compare. Where a fixture will not do, libsndfile serves as the independent side: it writes a
 * file in a foreign container for the reader to refuse, and reads back what the writer produced.
 * Those files go to the system's temporary folder and are removed before the final checks.
 */
#include "telmir/core/io/wav_reader.hpp"
#include "telmir/core/io/wav_writer.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string &name) {
    // An empty name yields the wav folder itself, which the refusal table uses as its folder case.
    return fs::path(TELMIR_FIXTURES) / "wav" / name;
}

std::vector<float> read_all(telmir::WavReader &reader, std::size_t chunk) {
    std::vector<float> all;
    std::vector<float> buffer(chunk);
    while (const std::size_t n = reader.read(buffer)) {
        EXPECT_LE(n, chunk);
        // Only the first n values are new; after a short read the rest of the buffer still holds
        // the previous chunk. Five frames with a chunk of 2 arrive as 2, 2, 1 and then 0.
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

std::string open_error(const fs::path &path) {
    try {
        telmir::WavReader reader(path);
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    // Contains none of the expected reasons, so a file that is wrongly accepted fails the
    // comparison.
    return "(opened)";
}

// Frames written by tests/fixtures/scripts/make_wav_fixtures.py; the first column is the first
// channel.
constexpr std::array<int, 5> FIRST_CHANNEL{-32768, 32767, 0, -12345, 16384};

// The first channel of each frame, as sample / 32768 exactly (so -32768 gives -1.0 and 32767
// gives just below 1.0), whatever the header variant and however the frames are asked for.
TEST(WavReader, TakesFirstChannelScaledBy32768) {
    for (const char *name : {"three_channels.wav", "extensible_pcm16.wav"}) {
        // One frame at a time, a size that does not divide the 5 frames, an exact fit, and a
        // buffer larger than the file.
        for (std::size_t chunk : {1u, 2u, 5u, 4096u}) {
            telmir::WavReader reader(fixture(name));
            EXPECT_EQ(reader.frames(), 5) << name;
            const std::vector<float> samples = read_all(reader, chunk);
            ASSERT_EQ(samples.size(), FIRST_CHANNEL.size()) << name << " chunk " << chunk;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // Exact comparison holds because a 16-bit value divided by a power of two fits a
                // float without rounding: 16384 gives exactly 0.5.
                EXPECT_EQ(samples[i], static_cast<float>(FIRST_CHANNEL[i]) / 32768.0F)
                    << name << " frame " << i;
            }
            std::vector<float> more(8);
            EXPECT_EQ(reader.read(more), 0u) << "reads past the end";
        }
    }
    EXPECT_EQ(telmir::WavReader(fixture("three_channels.wav")).channels(), 3);
}

// Only a short final read marks the end, so callers can cut the stream into equal chunks.
TEST(WavReader, FillsEveryChunkUntilTheEnd) {
    telmir::WavReader reader(fixture("keyed_test_stereo.wav"));
    const auto total = static_cast<std::size_t>(reader.frames());
    std::vector<float> chunk(2048);
    std::size_t seen = 0;
    std::size_t n = 0;
    // Stops at the first short read, which is counted after the loop. With 5000 frames the reads
    // would be 2048, 2048 and 904; with an exact multiple of 2048 the last read is 0, which the
    // remainder check also accepts.
    while ((n = reader.read(chunk)) == chunk.size()) {
        seen += n;
    }
    seen += n;
    EXPECT_EQ(seen, total);
    EXPECT_EQ(n, total % 2048);
}

// The header claims 1000 frames; 10 whole stereo frames and half of another are present.
TEST(WavReader, DataChunkCutShortYieldsTheWholeFramesPresent) {
    telmir::WavReader reader(fixture("truncated_data.wav"));
    EXPECT_EQ(reader.frames(), 10);
    const std::vector<float> samples = read_all(reader, 3);
    ASSERT_EQ(samples.size(), 10u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Frame i was written as i * 1000 - 5000, so the values run from -5000 to 4000 over the
        // ten whole frames.
        EXPECT_EQ(samples[i], static_cast<float>(static_cast<int>(i) * 1000 - 5000) / 32768.0F);
    }
}

TEST(WavReader, ZeroFramesReadsNothing) {
    telmir::WavReader reader(fixture("zero_frames.wav"));
    EXPECT_EQ(reader.frames(), 0);
    std::vector<float> buffer(16);
    EXPECT_EQ(reader.read(buffer), 0u);
}

TEST(WavReader, RefusesWhatItCannotDecodeWithAOneLineReason) {
    struct Case {
        const char *name;
        bool unsupported_format; // a WAV file, but not 48 kHz / 16-bit PCM
        const char *text;
    };
    const Case cases[] = {
        {"rate_44100.wav", true, "44100 Hz, Signed 16 bit PCM: only 48 kHz / 16-bit PCM WAV"},
        {"pcm24.wav", true, "48000 Hz, Signed 24 bit PCM: only 48 kHz / 16-bit PCM WAV"},
        {"float32.wav", true, "48000 Hz, 32 bit float: only 48 kHz / 16-bit PCM WAV"},
        {"not_a_wav.wav", false, "not a WAV file"},
        {"no_such_file.wav", false, "No such file or directory"},
        {"", false, "is a folder, not a WAV file"},
    };
    for (const Case &c : cases) {
        const fs::path path = fixture(c.name);
        const std::string text = open_error(path);
        EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << c.name;
        if (c.unsupported_format) {
            // Braces are needed: as a statement, WavReader(path) would declare a variable named
            // path instead of opening the file.
            EXPECT_THROW(telmir::WavReader{path}, telmir::UnsupportedWavFormat) << c.name;
        }
    }
}

// A readable 16-bit 48 kHz file in another container is not a WAV file.
TEST(WavReader, RefusesOtherContainers) {
    const fs::path path = fs::temp_directory_path() / "telmir_wav_reader_test.aiff";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const std::array<short, 4> samples{1, 2, 3, 4};
    sf_writef_short(file, samples.data(), 4);
    // Closing completes the header, so it has to come before the reader opens the file.
    sf_close(file);
    const std::string text = open_error(path);
    fs::remove(path);
    EXPECT_NE(text.find("not a WAV file (AIFF"), std::string::npos) << text;
}

// Values beyond full scale and below one LSB must survive: the envelope file is not audio.
TEST(FloatWavWriter, WritesFloatMonoUnscaled) {
    const fs::path path = fs::temp_directory_path() / "telmir_float_wav_writer_test.wav";
    const std::vector<float> first{0.5F, -3.25F, 1e-7F};
    const std::vector<double> second{2.0, 0.1};
    {
        telmir::FloatWavWriter writer(path, 48000);
        writer.write(first);
        // Doubles follow floats into the same single channel, making 3 + 2 = 5 frames; each is
        // narrowed to float, so 0.1 comes back as 0.1F.
        writer.write(second);
        writer.close();
    }
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.frames, 5);
    std::array<float, 5> back{};
    // Keeps libsndfile from normalising float reads, so -3.25 and 2.0 are compared as stored.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    EXPECT_EQ(sf_readf_float(file, back.data(), 5), 5);
    sf_close(file);
    fs::remove(path);
    // The outer parentheses stop the preprocessor from taking the commas in the braces as separate
    // macro arguments.
    EXPECT_EQ(back, (std::array<float, 5>{0.5F, -3.25F, 1e-7F, 2.0F, 0.1F}));
}

TEST(FloatWavWriter, ReportsAFileThatCannotBeCreated) {
    const fs::path path = fs::path(TELMIR_FIXTURES) / "no_such_folder" / "out.wav";
    try {
        telmir::FloatWavWriter writer(path, 48000);
        FAIL() << "created " << path;
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("cannot create the file"), std::string::npos);
    }
}

} // namespace
