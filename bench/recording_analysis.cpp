// The window's re-analysis of a recording: the worker thread streaming a 16-bit WAV file through
// its own pipeline with the settings the window passes (its controls at their defaults, NB off
// or on), from the start of the thread to the whole text, the progress counted on the way.
//
// The recording: 656 s of an operator's message at 14 WPM in a light hand, +6 dB in 220 Hz, with
// eight atmospherics a second, written once to the temporary folder.
#include "telmir/core/decode/recording_analysis.hpp"
#include "tools/synth/synth.hpp"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double LENGTH_S = 656.0;

std::filesystem::path write_recording() {
    std::mt19937_64 rng(656);
    telmir::synth::Scene scene;
    scene.text = telmir::synth::saq_message(rng, LENGTH_S - 3.0, 14.0);
    telmir::synth::light_hand(scene, rng);
    scene.snr_db = 6.0;
    scene.atmospherics_per_s = 8.0;
    scene.min_duration_s = LENGTH_S;
    scene.seed = rng();
    const telmir::synth::Recording recording = telmir::synth::render(scene);
    auto path = std::filesystem::temp_directory_path() / "telmir_bench_reanalysis.wav";
    SF_INFO info{};
    info.samplerate = telmir::RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return {};
    }
    std::vector<short> pcm(recording.samples.size());
    std::transform(recording.samples.begin(), recording.samples.end(), pcm.begin(), [](float x) {
        return static_cast<short>(std::lround(std::clamp(x * 32768.0F, -32768.0F, 32767.0F)));
    });
    sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    sf_close(file);
    return path;
}

std::filesystem::path written; // made by the first benchmark that needs it

const std::filesystem::path &recording_path() {
    if (written.empty()) {
        written = write_recording();
    }
    return written;
}

// Args: decoder (0 standard, 1 precise), impulse blanker (0 off, 1 on).
void BM_RecordingAnalysis(benchmark::State &state) {
    const std::filesystem::path &path = recording_path();
    if (path.empty()) {
        state.SkipWithError("cannot write the temporary WAV file");
        return;
    }
    telmir::DecodeSettings settings;
    settings.decoder =
        state.range(0) == 0 ? telmir::DecoderKind::Standard : telmir::DecoderKind::Precise;
    settings.blanker = state.range(1) != 0;
    std::size_t characters = 0;
    double progress = 0.0;
    for (auto _ : state) {
        telmir::RecordingAnalysis analysis(std::make_unique<telmir::RecordingReader>(path),
                                           settings);
        characters = analysis.result().size();
        progress = static_cast<double>(analysis.frames_done()) /
                   static_cast<double>(std::max<std::int64_t>(analysis.frames(), 1));
    }
    state.counters["chars"] = static_cast<double>(characters);
    // Share of the file the progress bar reached at the end.
    state.counters["progress"] = progress;
    state.counters["realtime_x"] =
        benchmark::Counter(LENGTH_S, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RecordingAnalysis)
    ->ArgNames({"precise", "nb"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!written.empty()) {
        std::filesystem::remove(written);
    }
    return 0;
}
