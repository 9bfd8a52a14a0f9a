// Off-the-air receiver audio as listeners share it (8 kHz WAV and MP3, see the README of the
// real-cw folder): every file opens, converts to 48 kHz with its length and its power kept,
// and reads to its end.
#include "telmir/core/base/constants.hpp"
#include "telmir/core/io/recording_reader.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

struct RealRecording {
    const char *file;
    const char *container;
    double length_s; // as the folder's README gives it
};

constexpr RealRecording RECORDINGS[] = {
    {"beacon_6m_ssb.wav", "WAV", 168.0},          {"hf_qso_20000217_082424.wav", "WAV", 60.0},
    {"hf_qso_20000217_082601.wav", "WAV", 50.0},  {"hf_weak_20000223_031927.wav", "WAV", 164.0},
    {"hf_qso_20000226_181404.mp3", "MP3", 169.0}, {"hf_qso_20000226_170321.mp3", "MP3", 1656.0},
    {"hf_qso_20000226_173115.mp3", "MP3", 437.0}, {"hf_qso_20000226_173843.mp3", "MP3", 2004.0},
};

// Mean power of the first channel as libsndfile decodes it at the file's own rate.
double native_power(const fs::path &path) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    std::vector<float> frames(4096 * static_cast<std::size_t>(info.channels));
    double sum = 0.0;
    std::int64_t count = 0;
    while (const sf_count_t got = sf_readf_float(file, frames.data(), 4096)) {
        for (sf_count_t i = 0; i < got; ++i) {
            const auto x = static_cast<double>(frames[static_cast<std::size_t>(i * info.channels)]);
            sum += x * x;
        }
        count += got;
    }
    sf_close(file);
    return sum / static_cast<double>(count);
}

TEST(RealRecordings, ReceiverAudioIsReadAndConvertedWithItsLength) {
    const fs::path folder(TELMIR_REAL_CW_DIR);
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "no recordings at " << folder;
    }
    for (const RealRecording &r : RECORDINGS) {
        SCOPED_TRACE(r.file);
        const fs::path path = folder / r.file;
        RecordingReader reader(path);
        EXPECT_EQ(reader.format().rate_hz, 8000);
        EXPECT_EQ(reader.format().container, r.container);
        std::vector<float> block(65536);
        std::int64_t samples = 0;
        double sum = 0.0;
        while (const std::size_t n = reader.read(block)) {
            for (std::size_t i = 0; i < n; ++i) {
                sum += static_cast<double>(block[i]) * static_cast<double>(block[i]);
            }
            samples += static_cast<std::int64_t>(n);
        }
        EXPECT_FALSE(reader.cut_short());
        EXPECT_EQ(reader.frames_read(), reader.format().frames);
        EXPECT_EQ(samples, reader.format().frames * 6); // 48 kHz / 8 kHz
        EXPECT_EQ(samples, reader.frames());
        EXPECT_NEAR(static_cast<double>(samples) / RATE, r.length_s, 1.0);
        // The audio band is carried across whole: the same power at 48 kHz as at 8 kHz.
        const double power_db = 10.0 * std::log10(sum / static_cast<double>(samples));
        EXPECT_NEAR(power_db, 10.0 * std::log10(native_power(path)), 0.05);
    }
}

} // namespace
} // namespace telmir
