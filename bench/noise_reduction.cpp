/*
 * Times MonitorNoiseReducer on one prepared block, a 700 Hz tone in Gaussian noise, fed over and
 * over to a single reducer, so the state it carries between calls runs on through the whole
 * measurement.
 */
#include "telmir/core/dsp/noise_reduction.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Live 2048-sample monitor blocks (five or six frames each) at the given level.
void BM_NoiseReducerLiveBlock(benchmark::State &state) {
    constexpr std::size_t BLOCK = 2048;
    constexpr double RATE = 48000.0;
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<float> block(BLOCK);
    for (std::size_t n = 0; n < BLOCK; ++n) {
        const double t = static_cast<double>(n) / RATE;
        // 2048 samples hold about 29.9 periods of the tone, so its phase jumps wherever the
        // repeated block meets itself.
        block[n] =
            static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 700.0 * t) + noise(rng));
    }
    // Built before the loop, which keeps construction out of the timing.
    telmir::MonitorNoiseReducer reducer(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        auto out = reducer.process(block);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(BLOCK));
    // Seconds of audio processed per second of work.
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BLOCK / RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NoiseReducerLiveBlock)->Arg(2)->Arg(0)->Arg(3);

} // namespace

BENCHMARK_MAIN();
