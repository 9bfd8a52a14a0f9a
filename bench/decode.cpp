// telmir-decode's work over long recordings: the decode pipeline alone on audio generated in
// memory, and the whole file path (WAV reader and pipeline) on a 16-bit WAV file on disk.
//
// Targets: one hour of audio in under 6 s; peak memory the same for 10 and 60 minutes of input
// (the recording is streamed, never held whole). `peak_rss_MB` is the process's peak so far:
// the benchmarks run from the shortest input to the longest, so growth with length would show.
#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/io/recording_reader.hpp"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t MINUTE = 60 * telmir::RATE;

// "CQ DE SAQ " at 15 WPM, repeated: on/off per dot.
std::vector<bool> keying_pattern() {
    const std::string code = "-.-. --.- / -.. . / ... .- --.- / ";
    std::vector<bool> dots;
    for (const char c : code) {
        if (c == '.' || c == '-') {
            dots.insert(dots.end(), c == '.' ? 1 : 3, true);
            dots.push_back(false);
        } else {
            dots.insert(dots.end(), c == '/' ? 4 : 2, false); // 7 and 3 dots with the element gap
        }
    }
    return dots;
}

// One minute of a keyed 17.2 kHz carrier (amplitude 0.2) in white noise (0.05 rms),
// deterministic; long inputs repeat it.
const std::vector<float> &synthetic_minute() {
    static const std::vector<float> minute = [] {
        const std::vector<bool> dots = keying_pattern();
        const std::size_t dot_samples = static_cast<std::size_t>(1.2 / 15.0 * telmir::RATE);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 0.05);
        std::vector<float> x(MINUTE);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const bool on = dots[(i / dot_samples) % dots.size()];
            const double t = static_cast<double>(i) / telmir::RATE;
            const double carrier = on ? 0.2 * std::sin(2.0 * std::numbers::pi * 17200.0 * t) : 0.0;
            x[i] = static_cast<float>(carrier + noise(rng));
        }
        return x;
    }();
    return minute;
}

telmir::DecodeSettings bench_settings() {
    telmir::DecodeSettings settings;
    settings.wpm = 15;
    settings.auto_speed = false;
    return settings;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void report(benchmark::State &state, std::size_t minutes, std::size_t characters) {
    const double audio_s = static_cast<double>(minutes) * 60.0;
    state.counters["realtime_x"] =
        benchmark::Counter(audio_s, benchmark::Counter::kIsIterationInvariantRate);
    // Seconds of computation per hour of audio.
    state.counters["s_per_hour"] =
        benchmark::Counter(audio_s / 3600.0, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
    state.counters["chars"] = static_cast<double>(characters);
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

// Arg: minutes of audio, fed in 2048-sample chunks as the file path does.
void BM_ReceivePipeline(benchmark::State &state) {
    const auto minutes = static_cast<std::size_t>(state.range(0));
    const std::vector<float> &minute = synthetic_minute();
    std::size_t characters = 0;
    for (auto _ : state) {
        telmir::ReceivePipeline pipeline(bench_settings());
        characters = 0;
        for (std::size_t m = 0; m < minutes; ++m) {
            for (std::size_t i = 0; i < MINUTE; i += telmir::ReceivePipeline::CHUNK) {
                const std::size_t n = std::min(telmir::ReceivePipeline::CHUNK, MINUTE - i);
                characters += pipeline.process(std::span(minute).subspan(i, n)).text.size();
            }
        }
    }
    report(state, minutes, characters);
}

// A mono 16-bit WAV file of `frames` samples of the synthetic minute (repeated), written once
// per size.
std::filesystem::path synthetic_wav(std::size_t frames) {
    auto path = std::filesystem::temp_directory_path() /
                ("telmir_bench_decode_" + std::to_string(frames) + ".wav");
    SF_INFO info{};
    info.samplerate = telmir::RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return {};
    }
    std::vector<short> pcm(MINUTE);
    const std::vector<float> &minute = synthetic_minute();
    for (std::size_t i = 0; i < MINUTE; ++i) {
        pcm[i] =
            static_cast<short>(std::lround(std::clamp(minute[i] * 32768.0F, -32768.0F, 32767.0F)));
    }
    for (std::size_t done = 0; done < frames; done += MINUTE) {
        sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(std::min(MINUTE, frames - done)));
    }
    sf_close(file);
    return path;
}

// Arg: minutes of audio in the file; what telmir-decode does for one file, minus printing.
void BM_DecodeWavFile(benchmark::State &state) {
    const auto minutes = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path path = synthetic_wav(minutes * MINUTE);
    if (path.empty()) {
        state.SkipWithError("cannot write the temporary WAV file");
        return;
    }
    std::size_t characters = 0;
    for (auto _ : state) {
        telmir::RecordingReader reader(path);
        telmir::ReceivePipeline pipeline(bench_settings());
        characters = telmir::decode_stream(reader, pipeline).size();
    }
    std::filesystem::remove(path);
    report(state, minutes, characters);
}

// A 50 ms file from opening to the last character: what each file of many costs besides its
// audio, within one process (plans and tables once made stay made; telmir-decode started
// once per file pays them as well, which only a timing of the program shows).
void BM_DecodeShortWavFile(benchmark::State &state) {
    const std::filesystem::path path = synthetic_wav(telmir::RATE / 20);
    if (path.empty()) {
        state.SkipWithError("cannot write the temporary WAV file");
        return;
    }
    for (auto _ : state) {
        telmir::RecordingReader reader(path);
        telmir::ReceivePipeline pipeline(bench_settings());
        benchmark::DoNotOptimize(telmir::decode_stream(reader, pipeline));
    }
    std::filesystem::remove(path);
}

BENCHMARK(BM_DecodeShortWavFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceivePipeline)->Arg(10)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DecodeWavFile)->Arg(10)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
