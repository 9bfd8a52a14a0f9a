// Recordings: the bytes Python's wave module writes, complete between blocks, never over an
// existing file, continued in a new file before the size fields overflow.
#include "telmir/core/io/recorder.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TELMIR_FIXTURES);

struct TempRoot : test::TempDir {
    TempRoot() : test::TempDir("telmir-recorder") {}
};

using test::read_bytes;
using test::write_bytes;

// The tm fields count years from 1900 and months from 0, so April 2026 is stored as 126 and 3.
DateTime date_time(int year, int month, int day, int hour, int minute, int second) {
    DateTime t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The fixture is raw floats in the machine's own byte order. Bytes left over after the last whole
// float are dropped.
std::vector<float> fixture_samples() {
    const std::string bytes = read_bytes(FIXTURES / "recorder" / "input.f32");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Goes from the highest byte down: 80 BB 00 00 gives 0xBB80, which is 48000. The cast keeps bytes
// from 0x80 up from being sign-extended. The caller makes sure that four bytes exist at `at`.
std::uint32_t le32(const std::string &bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

// Reads the file back through libsndfile, a second opinion that does not rest on the recorder's
// own idea of the format. A file that does not open fails the test and gives an empty vector, so
// the caller can go on.
std::vector<std::int16_t> read_with_sndfile(const fs::path &path, int expected_rate) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) {
        return {};
    }
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, expected_rate);
    // With one channel a frame is one sample, so the frame count sizes the buffer.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
    EXPECT_EQ(sf_read_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

// A file is complete when its size fields agree with its length.
void expect_complete_wav(const fs::path &path, std::size_t samples) {
    const std::string bytes = read_bytes(path);
    // The header takes 44 bytes and each sample two. This must be an ASSERT, since the reads below
    // need the header to be there; it leaves only this helper, not the calling test.
    ASSERT_EQ(bytes.size(), 44 + 2 * samples) << path;
    // The RIFF size leaves out the first 8 bytes of the file, hence 36 and not 44. For 2048
    // samples the file has 4140 bytes and the two fields hold 4132 and 4096.
    EXPECT_EQ(le32(bytes, 4), 36 + 2 * samples) << path;
    EXPECT_EQ(le32(bytes, 40), 2 * samples) << path;
}

TEST(Recorder, RecordingMatchesPythonsWaveWriter) {
    TempRoot temp;
    const std::vector<float> input = fixture_samples();
    Recorder recorder(temp.path(), 48000, date_time(2026, 4, 12, 21, 30, 5));
    EXPECT_EQ(recorder.path(), temp.path() / "recdata" / "20260412-213005.wav");
    const std::span<const float> all(input);
    // Uneven blocks: the result must not depend on how the samples were split.
    recorder.write(all.first(1));
    recorder.write(all.subspan(1, 6));
    // An empty block must add nothing and must not end the recording.
    recorder.write({});
    recorder.write(all.subspan(7));
    recorder.close();

    const std::string expected = read_bytes(FIXTURES / "recorder" / "input.wav");
    EXPECT_EQ(read_bytes(recorder.path()), expected);

    // The first samples are the edge values: 1.0, 2.0, -1.0, -2.0, 0.5 and -0.00001.
    const std::vector<std::int16_t> samples = read_with_sndfile(recorder.path(), 48000);
    ASSERT_EQ(samples.size(), input.size());
    // Values out of range are clipped and do not wrap: 2.0 gives the same sample as 1.0, and -2.0
    // the same as -1.0. In between the scale is 32768, so 0.5 becomes 16384, and -0.00001 is about
    // a third of a step and becomes 0.
    EXPECT_EQ(std::vector<std::int16_t>(samples.begin(), samples.begin() + 6),
              (std::vector<std::int16_t>{32766, 32766, -32768, -32768, 16384, 0}));
}

TEST(Recorder, FileIsCompleteBetweenBlocks) {
    TempRoot temp;
    Recorder recorder(temp.path(), 44100);
    const std::vector<float> block(2048, 0.25F);
    for (std::size_t n = 1; n <= 3; ++n) {
        recorder.write(block);
        // The recorder is still open here, so the size fields must have been brought up to date by
        // write itself, not left for close.
        expect_complete_wav(recorder.path(), n * block.size());
        EXPECT_EQ(read_with_sndfile(recorder.path(), 44100).size(), n * block.size());
    }
    const std::string bytes = read_bytes(recorder.path());
    // Offset 24 holds the sample rate and offset 28 the bytes per second: 44100 samples of two
    // bytes make 88200.
    EXPECT_EQ(le32(bytes, 24), 44100U);
    EXPECT_EQ(le32(bytes, 28), 88200U);
}

TEST(Recorder, ClosedRecorderIsAnEmptyWavAndStaysClosed) {
    TempRoot temp;
    Recorder recorder(temp.path());
    EXPECT_TRUE(recorder.is_open());
    recorder.close();
    EXPECT_FALSE(recorder.is_open());
    const std::string expected = read_bytes(FIXTURES / "recorder" / "empty.wav");
    EXPECT_EQ(read_bytes(recorder.path()), expected);
    // Neither a second close nor a write after it may change the file.
    recorder.close();
    const std::vector<float> block(100, 0.5F);
    recorder.write(block);
    EXPECT_EQ(read_bytes(recorder.path()), expected);
}

TEST(Recorder, TakenNamesGetTheNextNumber) {
    TempRoot temp;
    const DateTime now = date_time(2026, 4, 12, 21, 30, 5);
    folders(temp.path());
    const fs::path recdata = temp.path() / "recdata";
    // The contents are not WAV data on purpose: the checks at the end show that taken files are
    // left untouched.
    write_bytes(recdata / "20260412-213005.wav", "first");
    write_bytes(recdata / "20260412-213005-1.wav", "second");
    {
        // This recorder is gone after the block but its file remains, so the same time then leads
        // to number 3.
        Recorder recorder(temp.path(), 48000, now);
        EXPECT_EQ(recorder.path(), recdata / "20260412-213005-2.wav");
    }
    Recorder next(temp.path(), 48000, now);
    EXPECT_EQ(next.path(), recdata / "20260412-213005-3.wav");
    EXPECT_EQ(read_bytes(recdata / "20260412-213005.wav"), "first");
    EXPECT_EQ(read_bytes(recdata / "20260412-213005-1.wav"), "second");
}

TEST(Recorder, RecordingGoesOnInTheNextFileBeforeTheSizeFieldsOverflow) {
    // The real limit: the RIFF size (36 + data) is the largest even value in 32 bits.
    static_assert(Recorder::MAX_DATA_BYTES % 2 == 0);
    // Together the three checks pin the limit to 4294967258 bytes: it holds whole samples, fits
    // with the 36 header bytes, and one more sample would not fit.
    static_assert(36 + Recorder::MAX_DATA_BYTES <= 0xFFFFFFFFull);
    static_assert(36 + Recorder::MAX_DATA_BYTES + 2 > 0xFFFFFFFFull);

    TempRoot temp;
    const DateTime now = date_time(2026, 4, 12, 21, 30, 5);
    Recorder recorder(temp.path(), 48000, now, 11); // rounded down to 5 samples per file
    std::vector<float> input;
    // Blocks of 3 do not line up with files of 5, so the second block is split 2 + 1 and the
    // fourth 1 + 2. The 11 zeros then put 3 samples in the third file, fill the fourth and leave 3
    // for the fifth.
    for (int block = 0; block < 4; ++block) {
        std::vector<float> samples;
        samples.reserve(3);
        for (int i = 0; i < 3; ++i) {
            // Each sample is its own index divided by 32768, which a float holds exactly. It comes
            // back as that index, so a sample lost, repeated or moved at a file change shows.
            samples.push_back(static_cast<float>(block * 3 + i) / 32768.0F);
        }
        recorder.write(samples);
        input.insert(input.end(), samples.begin(), samples.end());
    }
    recorder.write(std::vector<float>(11, 0.0F)); // a block longer than a whole file
    input.resize(input.size() + 11, 0.0F);
    recorder.close();

    const fs::path recdata = temp.path() / "recdata";
    const std::vector<std::pair<const char *, std::size_t>> files = {
        {"20260412-213005.wav", 5},   {"20260412-213005-1.wav", 5}, {"20260412-213005-2.wav", 5},
        {"20260412-213005-3.wav", 5}, {"20260412-213005-4.wav", 3},
    };
    std::vector<std::int16_t> joined;
    for (const auto &[name, samples] : files) {
        expect_complete_wav(recdata / name, samples);
        const auto part = read_with_sndfile(recdata / name, 48000);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    // path() follows the recording and names the file written last.
    EXPECT_EQ(recorder.path(), recdata / "20260412-213005-4.wav");
    ASSERT_EQ(joined.size(), input.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        EXPECT_EQ(joined[i], static_cast<std::int16_t>(input[i] * 32768.0F)) << i;
    }
}

TEST(Recorder, FailuresRaiseErrors) {
    TempRoot temp;
    // A plain file where the folder belongs keeps the folder from being made.
    write_bytes(temp.path() / "recdata", "not a folder");
    EXPECT_THROW(Recorder{temp.path()}, std::runtime_error);

    // A file-size limit makes the disk "full" for this process only.
    TempRoot other;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the recorder can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    Recorder recorder(other.path());
    rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The block
    // below needs 8192 bytes, twice the limit.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<float> block(4096, 0.1F);
    EXPECT_THROW(recorder.write(block), std::runtime_error);
    // The limit holds for the whole process, so it is put back before other tests write files. The
    // check above is an EXPECT, so a failure there still reaches these lines.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
}

} // namespace
} // namespace telmir
