// What finding a recording's kind and tone costs before it is decoded: the survey of both
// bands per second of audio at 48 kHz, and the receiver-audio chain beside the antenna's.
#include "telmir/core/dsp/keyed_line.hpp"
#include "telmir/core/dsp/processor.hpp"
#include "tools/synth/synth.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<float> keyed_tone(double hz, double seconds) {
    telmir::synth::Scene scene;
    scene.carrier_hz = hz;
    scene.text = "VVV VVV CQ CQ DE SAQ SAQ";
    scene.min_duration_s = seconds;
    return telmir::synth::render(scene).samples;
}

void per_audio_second(benchmark::State &state, double seconds) {
    state.counters["per_audio_s"] = benchmark::Counter(
        seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_KeyedLineSurvey(benchmark::State &state) {
    constexpr double SECONDS = 30.0;
    const std::vector<float> samples = keyed_tone(612.0, SECONDS);
    for (auto _ : state) {
        telmir::KeyedLineSurvey survey;
        for (std::size_t at = 0; at < samples.size(); at += 8192) {
            survey.add(
                std::span(samples).subspan(at, std::min<std::size_t>(8192, samples.size() - at)));
        }
        benchmark::DoNotOptimize(survey.strongest(telmir::AUDIO_BAND));
        benchmark::DoNotOptimize(survey.strongest(telmir::ANTENNA_BAND));
    }
    per_audio_second(state, SECONDS);
}
BENCHMARK(BM_KeyedLineSurvey)->Unit(benchmark::kMillisecond);

// The chain with its monitor, on the antenna (one real mixer) and on receiver audio (the band
// shifted in quadrature: four oscillators and two low-passes).
void BM_ChainWithMonitor(benchmark::State &state) {
    const bool audio = state.range(0) == 1;
    constexpr double SECONDS = 10.0;
    const std::vector<float> samples = keyed_tone(audio ? 612.0 : 17200.0, SECONDS);
    telmir::SAQProcessor processor(telmir::RATE, audio ? 612.0 : telmir::CARRIER, 700.0, 110.0,
                                   audio ? telmir::InputKind::Audio : telmir::InputKind::Antenna);
    std::vector<double> envelope(2048);
    std::vector<float> monitor(2048);
    for (auto _ : state) {
        for (std::size_t at = 0; at + 2048 <= samples.size(); at += 2048) {
            processor.process(std::span(samples).subspan(at, 2048), 1.0, envelope, monitor);
        }
        benchmark::DoNotOptimize(monitor.data());
    }
    per_audio_second(state, SECONDS);
}
BENCHMARK(BM_ChainWithMonitor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
