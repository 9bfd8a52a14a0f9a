// Recordings of other rates: the rate conversion per second of audio, telmir-decode's road
// (reader, conversion, pipeline) over a 192 kHz 24-bit hour, the peak memory of telmir-decode
// itself over 1 h and 4 h of such a recording, and telmir-decode -j over a folder of 100
// recordings against one process per file, one at a time.
//
// The recordings are written once into a temporary folder, removed at the end (about 11 GB
// while the 4 h file exists). The child processes' peak resident sizes come from wait4.
#include "telmir/core/base/constants.hpp"
#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/dsp/resampler.hpp"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr double RECORDING_RATE_HZ = 192000.0;
constexpr double DOT_S = 1.2 / 15.0;

// "CQ DE SAQ " at 15 WPM, repeated: key state per dot.
std::vector<bool> keying_pattern() {
    const std::string code = "-.-. --.- / -.. . / ... .- --.- / ";
    std::vector<bool> dots;
    for (const char c : code) {
        if (c == '.' || c == '-') {
            dots.insert(dots.end(), c == '.' ? 1 : 3, true);
            dots.push_back(false);
        } else {
            dots.insert(dots.end(), c == '/' ? 4 : 2, false);
        }
    }
    return dots;
}

// A keyed 17.2 kHz carrier of 0.1 in white noise of 0.02 rms at any rate, sample by sample: the
// carrier by a rotating phasor (renormalised), so hours of it cost little to write.
class Antenna {
public:
    explicit Antenna(double rate_hz)
        : _rate_hz(rate_hz), _step(std::polar(1.0, 2.0 * std::numbers::pi * 17200.0 / rate_hz)),
          _dots(keying_pattern()), _random(29), _noise(0.0, 0.02) {}

    void fill(std::vector<double> &out) {
        for (double &x : out) {
            const auto dot = static_cast<std::size_t>(static_cast<double>(_n) / _rate_hz / DOT_S);
            x = (_dots[dot % _dots.size()] ? 0.1 * _phasor.imag() : 0.0) + _noise(_random);
            _phasor *= _step;
            if (++_n % 65536 == 0) {
                _phasor /= std::abs(_phasor);
            }
        }
    }

private:
    double _rate_hz;
    std::complex<double> _step;
    std::complex<double> _phasor{1.0, 0.0};
    std::vector<bool> _dots;
    std::mt19937 _random;
    std::normal_distribution<double> _noise;
    std::uint64_t _n = 0;
};

// The folder the recordings are written to, removed when the program ends.
class Scratch {
public:
    Scratch()
        : _path(fs::temp_directory_path() /
                ("telmir-bench-recordings-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(_path);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(_path, ignored);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const fs::path &path() const { return _path; }

private:
    fs::path _path;
};

Scratch &scratch() {
    static Scratch folder;
    return folder;
}

// Writes `seconds` of the antenna at `rate_hz` (once per name) and returns its path.
fs::path recording(const std::string &name, double seconds, double rate_hz, int format) {
    fs::path path = scratch().path() / name;
    if (fs::exists(path)) {
        return path;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate_hz);
    info.channels = 1;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    Antenna antenna(rate_hz);
    std::vector<double> block(1 << 16);
    auto left = static_cast<std::int64_t>(seconds * rate_hz);
    while (left > 0) {
        block.resize(static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 16)));
        antenna.fill(block);
        sf_writef_double(file, block.data(), static_cast<sf_count_t>(block.size()));
        left -= static_cast<std::int64_t>(block.size());
    }
    sf_close(file);
    return path;
}

// Runs telmir-decode with `args` (its output to /dev/null) and returns its peak resident size.
double run_decoder_mb(const std::vector<std::string> &args) {
    std::vector<std::string> argv_text{TELMIR_DECODE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    argv.reserve(argv_text.size() + 1);
    for (std::string &arg : argv_text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawn(&child, TELMIR_DECODE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start telmir-decode");
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("telmir-decode failed");
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void BM_Resample(benchmark::State &state) {
    const auto rate = static_cast<double>(state.range(0)) / 10.0;
    constexpr double SECONDS = 10.0;
    std::vector<double> signal(static_cast<std::size_t>(SECONDS * rate));
    Antenna(rate).fill(signal);
    const std::vector<float> input(signal.begin(), signal.end());
    for (auto _ : state) {
        telmir::Resampler resampler(rate);
        std::size_t out = 0;
        for (std::size_t i = 0; i < input.size(); i += 2048) {
            const std::size_t n = std::min<std::size_t>(2048, input.size() - i);
            out += resampler.process(std::span<const float>(input).subspan(i, n)).size();
        }
        out += resampler.finish().size();
        benchmark::DoNotOptimize(out);
    }
    // Computation per second of audio, shown as a time.
    state.counters["per_audio_s"] = benchmark::Counter(
        SECONDS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Resample)
    ->Arg(1920000)
    ->Arg(441000)
    ->Arg(960000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond);

// telmir-decode's road without the printing: reader, conversion and the precise decoder alone
// (no envelope, no monitor), as telmir-decode runs it.
void BM_DecodeHourAt192kHz24Bit(benchmark::State &state) {
    const fs::path hour =
        recording("hour_192k_24.wav", 3600.0, RECORDING_RATE_HZ, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    telmir::DecodeSettings settings;
    settings.envelope = false;
    std::size_t characters = 0;
    for (auto _ : state) {
        characters = telmir::decode_wav(hour, settings).size();
    }
    state.counters["characters"] = static_cast<double>(characters);
    state.counters["realtime_x"] =
        benchmark::Counter(3600.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeHourAt192kHz24Bit)->Unit(benchmark::kSecond)->Iterations(1);

// Peak memory of telmir-decode itself over 1 h and 4 h of a 192 kHz 24-bit recording (RF64,
// since 4 h pass the 4 GB of a plain WAV file): the same whatever the length.
void BM_PeakMemoryOfTelmirDecode(benchmark::State &state) {
    const auto hours = static_cast<double>(state.range(0));
    const fs::path file =
        recording("hours_" + std::to_string(state.range(0)) + "_192k_24.rf64", hours * 3600.0,
                  RECORDING_RATE_HZ, SF_FORMAT_RF64 | SF_FORMAT_PCM_24);
    double peak_mb = 0.0;
    for (auto _ : state) {
        peak_mb = run_decoder_mb({file.string()});
    }
    fs::remove(file);
    state.counters["peak_rss_MB"] = peak_mb;
    state.counters["file_GB"] = hours * 3600.0 * RECORDING_RATE_HZ * 3.0 / 1e9;
}
BENCHMARK(BM_PeakMemoryOfTelmirDecode)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1);

// A night of monitoring as a listener keeps it: 100 recordings of 2 minutes at 96 kHz, 24 bits.
std::vector<std::string> folder_of_recordings() {
    std::vector<std::string> files;
    files.reserve(100);
    for (int i = 0; i < 100; ++i) {
        files.push_back(recording("night_" + std::to_string(i) + ".wav", 120.0, 96000.0,
                                  SF_FORMAT_WAV | SF_FORMAT_PCM_24)
                            .string());
    }
    return files;
}

// Arg 0: one telmir-decode with -j (the machine's cores); 1: one telmir-decode per file, one
// at a time.
void BM_FolderOfRecordings(benchmark::State &state) {
    const std::vector<std::string> files = folder_of_recordings();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            run_decoder_mb(files);
        } else {
            for (const std::string &file : files) {
                run_decoder_mb({"-j", "1", file});
            }
        }
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["jobs"] =
        state.range(0) == 0 ? static_cast<double>(std::thread::hardware_concurrency()) : 1.0;
}
BENCHMARK(BM_FolderOfRecordings)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
