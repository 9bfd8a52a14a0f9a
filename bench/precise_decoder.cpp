// Cost of the precise decoder per 2048-sample live block (42.7 ms of audio), steady state:
// while it follows a keyed carrier, and while it only listens (no carrier, squelch closed).
// Real-time factor = 42.7 ms / time per block.

#include "telmir/core/decode/precise/precise_decoder.hpp"
#include "tools/synth/synth.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <vector>

namespace {

constexpr std::size_t BLOCK = 2048;

std::vector<float> recording(bool keyed) {
    telmir::synth::Scene scene;
    std::mt19937_64 rng(5);
    scene.text = keyed ? telmir::synth::random_message(rng, 40) : "";
    scene.snr_db = 0.0;
    scene.min_duration_s = 120.0;
    scene.seed = 9;
    return telmir::synth::render(scene).samples;
}

void run(benchmark::State &state, bool keyed) {
    const std::vector<float> samples = recording(keyed);
    telmir::PreciseDecoder decoder;
    // Past the opening of the squelch and the first decoding of the kept seconds.
    const std::size_t warm = 48000 * 20;
    for (std::size_t i = 0; i < warm; i += BLOCK) {
        benchmark::DoNotOptimize(decoder.feed(std::span<const float>(samples).subspan(i, BLOCK)));
    }
    std::size_t at = warm;
    for (auto _ : state) {
        if (at + BLOCK > samples.size()) {
            state.PauseTiming();
            at = warm;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(decoder.feed(std::span<const float>(samples).subspan(at, BLOCK)));
        at += BLOCK;
    }
    state.counters["locked"] = decoder.locked() ? 1.0 : 0.0;
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(BLOCK) / 48000.0 *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void BM_PreciseDecoderKeyed(benchmark::State &state) {
    run(state, true);
}
void BM_PreciseDecoderListening(benchmark::State &state) {
    run(state, false);
}

BENCHMARK(BM_PreciseDecoderKeyed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreciseDecoderListening)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
