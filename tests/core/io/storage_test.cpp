#include "telmir/core/io/storage.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/paths.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TELMIR_FIXTURES);

struct TempRoot : test::TempDir {
    TempRoot() : test::TempDir("telmir-storage") {}
};

using test::read_bytes;

void write_bytes(const fs::path &path, std::string_view bytes) {
    // A new file rather than a truncated one: ext4 flushes truncated-and-rewritten files on
    // close, which would make the many small writes of the fuzz run slow.
    std::error_code ignored;
    fs::remove(path, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixtures hold '\n'; the program writes the platform's line separator.
std::string platform_text(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += line_separator();
        } else {
            out += c;
        }
    }
    return out;
}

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

// ---------------------------------------------------------------------------------------
// Data root and folders

TEST(DataRoot, UnpackagedBuildUsesTheSourceTree) {
    EXPECT_TRUE(fs::equivalent(base_dir() / "tests" / "fixtures", FIXTURES));
    EXPECT_TRUE(fs::equivalent(resource_dir(), base_dir()));
    EXPECT_TRUE(fs::is_regular_file(executable_path()));
}

TEST(DataRoot, FoldersAreCreatedWithTheirParentsAndMayExist) {
    TempRoot temp;
    const fs::path root = temp.path() / "a" / "b";
    EXPECT_EQ(folders(root), root);
    EXPECT_EQ(folders(root), root); // existing folders are fine
    for (const char *name : {"config", "recdata", "masterdata"}) {
        EXPECT_TRUE(fs::is_directory(root / name)) << name;
    }
    EXPECT_FALSE(fs::exists(root / "language"));

    write_bytes(temp.path() / "blocked", "a file where the root should be");
    EXPECT_THROW(folders(temp.path() / "blocked"), std::runtime_error);
}

TEST(Timestamp, FormatsLocalDateAndTime) {
    EXPECT_EQ(timestamp(date_time(2026, 4, 12, 21, 30, 5)), "20260412-213005");
    EXPECT_EQ(timestamp(date_time(1999, 1, 2, 3, 4, 5)), "19990102-030405");
    EXPECT_EQ(timestamp(date_time(2030, 12, 31, 23, 59, 59)), "20301231-235959");
    EXPECT_TRUE(std::regex_match(timestamp(), std::regex("[0-9]{8}-[0-9]{6}")));
}

// ---------------------------------------------------------------------------------------
// Recorder

std::vector<float> fixture_samples() {
    const std::string bytes = read_bytes(FIXTURES / "recorder" / "input.f32");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::uint32_t le32(const std::string &bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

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
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
    EXPECT_EQ(sf_read_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

// A file is complete when its size fields agree with its length.
void expect_complete_wav(const fs::path &path, std::size_t samples) {
    const std::string bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 44 + 2 * samples) << path;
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
    recorder.write({});
    recorder.write(all.subspan(7));
    recorder.close();

    const std::string expected = read_bytes(FIXTURES / "recorder" / "input.wav");
    EXPECT_EQ(read_bytes(recorder.path()), expected);

    // The first samples are the edge values: 1.0, 2.0, -1.0, -2.0, 0.5 and -0.00001.
    const std::vector<std::int16_t> samples = read_with_sndfile(recorder.path(), 48000);
    ASSERT_EQ(samples.size(), input.size());
    EXPECT_EQ(std::vector<std::int16_t>(samples.begin(), samples.begin() + 6),
              (std::vector<std::int16_t>{32766, 32766, -32768, -32768, 16384, 0}));
}

TEST(Recorder, FileIsCompleteBetweenBlocks) {
    TempRoot temp;
    Recorder recorder(temp.path(), 44100);
    const std::vector<float> block(2048, 0.25F);
    for (std::size_t n = 1; n <= 3; ++n) {
        recorder.write(block);
        expect_complete_wav(recorder.path(), n * block.size());
        EXPECT_EQ(read_with_sndfile(recorder.path(), 44100).size(), n * block.size());
    }
    const std::string bytes = read_bytes(recorder.path());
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
    write_bytes(recdata / "20260412-213005.wav", "first");
    write_bytes(recdata / "20260412-213005-1.wav", "second");
    {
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
    static_assert(36 + Recorder::MAX_DATA_BYTES <= 0xFFFFFFFFull);
    static_assert(36 + Recorder::MAX_DATA_BYTES + 2 > 0xFFFFFFFFull);

    TempRoot temp;
    const DateTime now = date_time(2026, 4, 12, 21, 30, 5);
    Recorder recorder(temp.path(), 48000, now, 11); // rounded down to 5 samples per file
    std::vector<float> input;
    for (int block = 0; block < 4; ++block) {
        std::vector<float> samples;
        for (int i = 0; i < 3; ++i) {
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
    EXPECT_EQ(recorder.path(), recdata / "20260412-213005-4.wav");
    ASSERT_EQ(joined.size(), input.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        EXPECT_EQ(joined[i], static_cast<std::int16_t>(input[i] * 32768.0F)) << i;
    }
}

TEST(Recorder, FailuresRaiseErrors) {
    TempRoot temp;
    write_bytes(temp.path() / "recdata", "not a folder");
    EXPECT_THROW(Recorder{temp.path()}, std::runtime_error);

    // A file-size limit makes the disk "full" for this process only.
    TempRoot other;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    Recorder recorder(other.path());
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<float> block(4096, 0.1F);
    EXPECT_THROW(recorder.write(block), std::runtime_error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
}

// ---------------------------------------------------------------------------------------
// Transcript

TEST(Transcript, OneDayHeaderPerObjectAndDay) {
    TempRoot temp;
    const fs::path file = temp.path() / "masterdata" / "20260412_ALL.txt";
    Transcript first(temp.path());
    first.append("AB", date_time(2026, 4, 12, 21, 30, 5));
    first.append("C", date_time(2026, 4, 12, 21, 30, 6));
    EXPECT_EQ(read_bytes(file), platform_text("\n[2026-04-12 21:30:05]\nABC"));

    fs::remove_all(temp.path() / "masterdata"); // deleted while running: made again
    Transcript second(temp.path());
    second.append("E T\n", date_time(2026, 4, 12, 22, 0, 0));
    first.append("D", date_time(2026, 4, 12, 22, 0, 1));
    EXPECT_EQ(read_bytes(file), platform_text("\n[2026-04-12 22:00:00]\nE T\nD"));
}

TEST(Transcript, EmptyTextTouchesNothing) {
    TempRoot temp;
    Transcript transcript(temp.path());
    transcript.append("", date_time(2026, 4, 12, 21, 30, 5));
    EXPECT_TRUE(fs::is_empty(temp.path() / "masterdata"));
    // No header was written for the empty text, so the first text still gets one.
    transcript.append("X", date_time(2026, 4, 12, 21, 30, 6));
    EXPECT_EQ(read_bytes(temp.path() / "masterdata" / "20260412_ALL.txt"),
              platform_text("\n[2026-04-12 21:30:06]\nX"));
}

TEST(Transcript, AppendAfterMidnightStartsTheNewDaysFile) {
    TempRoot temp;
    Transcript transcript(temp.path());
    transcript.append("OLD", date_time(2026, 4, 12, 23, 59, 59));
    transcript.append("NEW", date_time(2026, 4, 13, 0, 0, 1));
    EXPECT_EQ(read_bytes(temp.path() / "masterdata" / "20260412_ALL.txt"),
              platform_text("\n[2026-04-12 23:59:59]\nOLD"));
    EXPECT_EQ(read_bytes(temp.path() / "masterdata" / "20260413_ALL.txt"),
              platform_text("\n[2026-04-13 00:00:01]\nNEW"));
}

// Text goes only into a file of the transcript's own: a link under the day's name (which would
// carry it into its target), a second name of another file or a FIFO is moved aside, once, and
// a new file takes the text; what the link led to keeps its bytes.
TEST(Transcript, SomethingElseUnderTheDaysNameIsMovedAsideNeverWrittenThrough) {
    const std::function<void(const fs::path &, const fs::path &)> obstacles[] = {
        [](const fs::path &name, const fs::path &decoy) { fs::create_symlink(decoy, name); },
        [](const fs::path &name, const fs::path &decoy) { fs::create_hard_link(decoy, name); },
        [](const fs::path &name, const fs::path &) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); },
    };
    for (const auto &obstacle : obstacles) {
        TempRoot temp;
        const fs::path decoy = temp.path() / "bashrc";
        write_bytes(decoy, "export PATH\n");
        const fs::path file = temp.path() / "masterdata" / "20260412_ALL.txt";
        fs::create_directories(file.parent_path());
        obstacle(file, decoy);
        Transcript transcript(temp.path());
        transcript.append("AB", date_time(2026, 4, 12, 21, 30, 5));
        transcript.append("C", date_time(2026, 4, 12, 21, 30, 6));
        EXPECT_EQ(read_bytes(decoy), "export PATH\n");
        EXPECT_EQ(read_bytes(file), platform_text("\n[2026-04-12 21:30:05]\nABC"));
        const fs::path aside = temp.path() / "masterdata" / "20260412_ALL.txt.moved";
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
        EXPECT_EQ(transcript.take_moved_aside(), aside);
        EXPECT_EQ(transcript.take_moved_aside(), std::nullopt) << "said once";
    }
}

TEST(Transcript, UnwritableFileRaisesAnError) {
    TempRoot temp;
    Transcript transcript(temp.path());
    fs::create_directory(temp.path() / "masterdata" / "20260412_ALL.txt");
    EXPECT_THROW(transcript.append("X", date_time(2026, 4, 12, 1, 0, 0)), std::runtime_error);
}

} // namespace
} // namespace telmir
