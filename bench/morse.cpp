#include "telmir/core/decode/morse.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// One live block (2048 samples, 42.7 ms) per iteration, alternating keyed and silent blocks
// so the decoder walks through marks, gaps and emitted characters.
void BM_MorseFeedLiveBlock(benchmark::State &state) {
    constexpr std::size_t BLOCK = 2048;
    constexpr double DT = 2048.0 / 48000.0;
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.002);
    std::vector<std::vector<double>> blocks(64, std::vector<double>(BLOCK));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const double level = (b / 3) % 2 == 0 ? 0.05 : 0.0;
        for (auto &v : blocks[b]) {
            v = std::abs(level + noise(rng));
        }
    }
    telmir::MorseDecoder decoder(12, true);
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = decoder.feed(blocks[i++ % blocks.size()], DT);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(BLOCK));
    // Seconds of signal decoded per second of work.
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) * DT,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MorseFeedLiveBlock);

} // namespace

BENCHMARK_MAIN();
