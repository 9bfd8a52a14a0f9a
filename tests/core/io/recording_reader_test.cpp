#include "telmir/core/base/constants.hpp"
#include "telmir/core/io/recording_reader.hpp"
#include "telmir/core/io/wav_writer.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string &name) {
    return fs::path(TELMIR_FIXTURES) / "wav" / name;
}

std::vector<float> read_all(telmir::RecordingReader &reader, std::size_t chunk) {
    std::vector<float> all;
    std::vector<float> buffer(chunk);
    while (const std::size_t n = reader.read(buffer)) {
        EXPECT_LE(n, chunk);
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

// Frames written by tests/fixtures/scripts/make_wav_fixtures.py; the first column is the first
// channel.
constexpr std::array<int, 5> FIRST_CHANNEL{-32768, 32767, 0, -12345, 16384};

// The first channel of each frame, as sample / 32768 exactly (so -32768 gives -1.0 and 32767
// gives just below 1.0), whatever the header variant and however the frames are asked for.
TEST(RecordingReader, TakesFirstChannelScaledBy32768) {
    for (const char *name : {"three_channels.wav", "extensible_pcm16.wav"}) {
        for (std::size_t chunk : {1u, 2u, 5u, 4096u}) {
            telmir::RecordingReader reader(fixture(name));
            EXPECT_EQ(reader.frames(), 5) << name;
            const std::vector<float> samples = read_all(reader, chunk);
            ASSERT_EQ(samples.size(), FIRST_CHANNEL.size()) << name << " chunk " << chunk;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                EXPECT_EQ(samples[i], static_cast<float>(FIRST_CHANNEL[i]) / 32768.0F)
                    << name << " frame " << i;
            }
            std::vector<float> more(8);
            EXPECT_EQ(reader.read(more), 0u) << "reads past the end";
        }
    }
    EXPECT_EQ(telmir::RecordingReader(fixture("three_channels.wav")).channels(), 3);
}

// Only a short final read marks the end, so callers can cut the stream into equal chunks.
TEST(RecordingReader, FillsEveryChunkUntilTheEnd) {
    telmir::RecordingReader reader(fixture("keyed_test_stereo.wav"));
    const auto total = static_cast<std::size_t>(reader.frames());
    std::vector<float> chunk(2048);
    std::size_t seen = 0;
    std::size_t n = 0;
    while ((n = reader.read(chunk)) == chunk.size()) {
        seen += n;
    }
    seen += n;
    EXPECT_EQ(seen, total);
    EXPECT_EQ(n, total % 2048);
}

// The header claims 1000 frames; 10 whole stereo frames and half of another are present.
// The header claims 1000 frames; 10 whole stereo frames and half of another are present. They
// are read, and the recording is then known to be cut short.
TEST(RecordingReader, DataChunkCutShortYieldsTheWholeFramesPresent) {
    telmir::RecordingReader reader(fixture("truncated_data.wav"));
    EXPECT_EQ(reader.frames(), 10);
    EXPECT_EQ(reader.declared_frames(), 1000);
    EXPECT_FALSE(reader.cut_short()) << "known only at the end";
    const std::vector<float> samples = read_all(reader, 3);
    ASSERT_EQ(samples.size(), 10u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i], static_cast<float>(static_cast<int>(i) * 1000 - 5000) / 32768.0F);
    }
    const std::optional<telmir::UserError> cut = reader.cut_short();
    ASSERT_TRUE(cut);
    EXPECT_EQ(telmir::packaged_text(*cut, "en"),
              fixture("truncated_data.wav").string() +
                  ": the recording is cut short (0.00 s of the 0.02 s its header declares)");
}

TEST(RecordingReader, ZeroFramesReadsNothing) {
    telmir::RecordingReader reader(fixture("zero_frames.wav"));
    EXPECT_EQ(reader.frames(), 0);
    std::vector<float> buffer(16);
    EXPECT_EQ(reader.read(buffer), 0u);
}

// Whole recordings, and those whose header leaves the length open, are never cut short; an
// RF64 file's length is its ds64 chunk's.
TEST(RecordingReader, TellsACutRecordingFromAWholeOne) {
    const struct {
        const char *name;
        std::optional<std::int64_t> declared;
        bool cut;
    } cases[] = {
        {"keyed_test_stereo.wav", 99840, false}, {"zero_frames.wav", 0, false},
        {"extensible_pcm16.wav", 5, false},      {"open_length.wav", std::nullopt, false},
        {"truncated_data.wav", 1000, true},      {"rf64_cut_short.wav", 1000, true},
    };
    for (const auto &c : cases) {
        telmir::RecordingReader reader(fixture(c.name));
        EXPECT_EQ(reader.declared_frames(), c.declared) << c.name;
        read_all(reader, 2048);
        EXPECT_EQ(reader.cut_short().has_value(), c.cut) << c.name;
    }
}

// A file cut while it is being read (a copy that stopped, a disk that filled) ends early and is
// known to be cut short, however far the reading had come.
TEST(RecordingReader, AFileCutWhileReadIsCutShort) {
    const telmir::test::TempDir temp("telmir-wav-cut");
    const fs::path copy = temp.path() / "copy.wav";
    fs::copy_file(fixture("keyed_test_stereo.wav"), copy);
    telmir::RecordingReader reader(copy);
    std::vector<float> chunk(2048);
    ASSERT_EQ(reader.read(chunk), chunk.size());
    fs::resize_file(copy, 44 + 10000 * 4); // 10 000 frames of the 99 840 remain
    read_all(reader, 2048);
    const std::optional<telmir::UserError> cut = reader.cut_short();
    ASSERT_TRUE(cut);
    EXPECT_EQ(telmir::packaged_text(*cut, "en"),
              copy.string() + ": the recording is cut short (0.21 s of the 2.08 s its header "
                              "declares)");
}

// A survey passes over stretches of a recording and may go back to its start: at RATE the
// samples after a skip are those the reading through gives there, exactly; from another rate
// the conversion starts afresh where the skip lands, so the count still ends where the
// reading through does; and back at the start every sample comes again as the first time.
TEST(RecordingReader, SkipsAheadAndRewinds) {
    const fs::path recordings = fs::path(TELMIR_FIXTURES) / "recordings";
    for (const char *name : {"pcm16_48k.wav", "flac16_44100.flac", "mp3_44100.mp3",
                             "vorbis_44100.ogg", "pcm24_192k.wav"}) {
        SCOPED_TRACE(name);
        telmir::RecordingReader reader(recordings / name);
        const std::vector<float> all = read_all(reader, 4096);
        ASSERT_GE(all.size(), 2400u);
        ASSERT_TRUE(reader.rewind());
        EXPECT_EQ(reader.position(), 0);
        // An MPEG decoder positioned at the start differs from a fresh one in the last bits:
        // the same samples within far below one LSB of 16 bits.
        const std::vector<float> again = read_all(reader, 1000);
        ASSERT_EQ(again.size(), all.size());
        const bool mpeg = reader.format().container.starts_with("MP");
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_NEAR(again[i], all[i], mpeg ? 1e-6 : 0.0) << i;
        }
        EXPECT_FALSE(reader.cut_short());

        ASSERT_TRUE(reader.rewind());
        const auto at = static_cast<std::int64_t>(all.size() / 3);
        reader.skip_to(at);
        EXPECT_EQ(reader.position(), at);
        reader.skip_to(at / 2); // never back
        EXPECT_EQ(reader.position(), at);
        const std::vector<float> rest = read_all(reader, 2048);
        EXPECT_EQ(reader.position(), at + static_cast<std::int64_t>(rest.size()));
        if (reader.format().rate_hz == telmir::RATE) {
            EXPECT_EQ(rest, std::vector<float>(all.begin() + at, all.end()));
        } else {
            EXPECT_NEAR(static_cast<double>(rest.size()), static_cast<double>(all.size() - at),
                        2.0 * telmir::RATE / reader.format().rate_hz + 1.0);
        }
        reader.skip_to(static_cast<std::int64_t>(all.size()) + 100); // past the end
        std::vector<float> more(16);
        EXPECT_EQ(reader.read(more), 0u);
    }
}

// Only regular files are opened, at once: a FIFO without a writer, a device without end and a
// folder are refused before anything is read, never waited on.
TEST(RecordingReader, RefusesWhatIsNoRegularFileWithoutWaiting) {
    const telmir::test::TempDir temp("telmir-wav-special");
    const fs::path fifo = temp.path() / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = temp.path() / "zero.wav";
    fs::create_symlink("/dev/zero", device);
    const struct {
        fs::path path;
        std::string source;
    } cases[] = {
        {fifo, "{name} は通常のファイルではありません（FIFO・デバイスなど）。WAVファイルを選んで"
               "ください。"},
        {device, "{name} は通常のファイルではありません（FIFO・デバイスなど）。WAVファイルを選んで"
                 "ください。"},
        {temp.path(), "{name} はフォルダーです。WAVファイルを選んでください。"},
    };
    for (const auto &c : cases) {
        try {
            telmir::RecordingReader reader(c.path);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const telmir::UserError &error) {
            EXPECT_EQ(error.source(), c.source) << c.path;
        }
    }
}

// Every refusal names the file and says what was found, in the reader's language; the
// library's own words only where the header shows nothing wrong.
TEST(RecordingReader, RefusesWhatItCannotDecodeWithAOneLineReason) {
    const struct {
        const char *name;
        const char *english; // after "<path>: "
    } cases[] = {
        {"not_a_wav.wav", "not a recording TELMIR can read (it reads WAV, FLAC, Ogg Vorbis and "
                          "Opus, MP3 and the like)"},
        {"no_such_file.wav", "No such file or directory"},
        {"rate_zero.wav", "the header gives a sample rate of 0 Hz; the WAV file is damaged"},
        {"rate_max.wav",
         "the header gives a sample rate of 4294967295 Hz; the WAV file is damaged"},
        {"zero_channels.wav", "the header gives 0 channels; the WAV file is damaged"},
        {"no_data_chunk.wav", "no data chunk; the WAV file is damaged"},
        {"two_data_chunks.wav", "2 data chunks; the WAV file is damaged"},
        {"rf64_without_ds64.wav", "an RF64 file without its ds64 chunk; the WAV file is damaged"},
    };
    for (const auto &c : cases) {
        const fs::path path = fixture(c.name);
        try {
            telmir::RecordingReader reader(path);
            ADD_FAILURE() << "opened " << c.name;
        } catch (const telmir::UserError &error) {
            EXPECT_EQ(telmir::packaged_text(error, "en"), path.string() + ": " + c.english);
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << c.name;
        }
    }
}

// Files the receiver once refused are read as they are: 44.1 kHz converted (441 zero frames
// give 480 zero samples), 24-bit and float samples on their own scale.
TEST(RecordingReader, ReadsTheFormatsOnceRefused) {
    const struct {
        const char *name;
        std::size_t samples;
        float value;
    } cases[] = {
        {"rate_44100.wav", 480, 0.0F},
        {"pcm24.wav", 480, 0.0F},
        {"float32.wav", 480, 0.25F},
    };
    for (const auto &c : cases) {
        telmir::RecordingReader reader(fixture(c.name));
        const std::vector<float> samples = read_all(reader, 2048);
        ASSERT_EQ(samples.size(), c.samples) << c.name;
        EXPECT_EQ(reader.frames(), static_cast<std::int64_t>(c.samples)) << c.name;
        for (float x : samples) {
            ASSERT_EQ(x, c.value) << c.name;
        }
        EXPECT_FALSE(reader.cut_short()) << c.name;
    }
}

// Any container libsndfile reads is a recording: a 16-bit 48 kHz AIFF file reads exactly.
TEST(RecordingReader, ReadsOtherContainers) {
    const telmir::test::TempDir temp("telmir-aiff");
    const fs::path path = temp.path() / "recording.aiff";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const std::array<short, 4> samples{1, 2, -3, 4};
    sf_writef_short(file, samples.data(), 4);
    sf_close(file);
    telmir::RecordingReader reader(path);
    const std::vector<float> back = read_all(reader, 16);
    fs::remove(path);
    EXPECT_EQ(reader.format().container, "AIFF (Apple/SGI)");
    EXPECT_EQ(back, (std::vector<float>{1 / 32768.0F, 2 / 32768.0F, -3 / 32768.0F, 4 / 32768.0F}));
}

// Values beyond full scale and below one LSB must survive: the envelope file is not audio.
TEST(FloatWavWriter, WritesFloatMonoUnscaled) {
    const telmir::test::TempDir temp("telmir-float-wav");
    const fs::path path = temp.path() / "envelope.wav";
    const std::vector<float> first{0.5F, -3.25F, 1e-7F};
    const std::vector<double> second{2.0, 0.1};
    {
        telmir::FloatWavWriter writer(path, 48000);
        writer.write(first);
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
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    EXPECT_EQ(sf_readf_float(file, back.data(), 5), 5);
    sf_close(file);
    fs::remove(path);
    EXPECT_EQ(back, (std::array<float, 5>{0.5F, -3.25F, 1e-7F, 2.0F, 0.1F}));
}

// Blocks of every size, floats and doubles in turn, over several of the megabytes the writer
// gathers before it writes: the file holds every sample once, in order.
TEST(FloatWavWriter, WritesEverySampleOfManyBlocks) {
    const fs::path path = fs::temp_directory_path() / "telmir_float_wav_writer_blocks.wav";
    std::vector<float> expected;
    {
        telmir::FloatWavWriter writer(path, 48000);
        const std::size_t sizes[] = {2048, 1, 0, 262143, 262144, 262145, 3000, 7};
        for (int round = 0; round < 3; ++round) {
            for (const std::size_t size : sizes) {
                std::vector<double> block(size);
                for (double &v : block) {
                    v = 0.25 * static_cast<double>(expected.size() % 1001) - 100.0;
                    expected.push_back(static_cast<float>(v));
                }
                if (round % 2 == 0) {
                    writer.write(block);
                } else {
                    const std::vector<float> narrow(block.begin(), block.end());
                    writer.write(narrow);
                }
            }
        }
        writer.close();
    }
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> back(expected.size() + 1);
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    const sf_count_t read = sf_readf_float(file, back.data(), static_cast<sf_count_t>(back.size()));
    sf_close(file);
    fs::remove(path);
    ASSERT_EQ(read, static_cast<sf_count_t>(expected.size()));
    back.pop_back();
    EXPECT_EQ(back, expected);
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
