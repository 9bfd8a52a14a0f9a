// One live-sized block through the receive pipeline: chain, decoder, monitor noise reducer and
// the views' histories, as the window's receive loop runs it for every block. A block lasts 42.7 ms
// of audio; the loop may take 32 in one 50 ms tick when it catches up.
#include "telmir/core/decode/receive_pipeline.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr std::size_t BLOCKS = 256; // about 11 s of input, cycled

// A carrier keyed at 12 WPM ("A" and a letter space, over and over) in white noise.
std::vector<float> keyed_input() {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.02);
    constexpr bool KEY[] = {true, false, true, true, true, false, false, false};
    const std::size_t dot = telmir::RATE / 10;
    std::vector<float> x(BLOCKS * telmir::ReceivePipeline::CHUNK);
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / telmir::RATE;
        const double carrier =
            KEY[(n / dot) % 8] ? 0.1 * std::sin(2.0 * std::numbers::pi * telmir::CARRIER * t) : 0.0;
        x[n] = static_cast<float>(carrier + noise(rng));
    }
    return x;
}

// Args: decoder (0 standard, 1 precise), noise reduction level of the monitor (0..3).
void BM_PipelineBlock(benchmark::State &state) {
    telmir::DecodeSettings settings;
    settings.decoder =
        state.range(0) == 0 ? telmir::DecoderKind::Standard : telmir::DecoderKind::Precise;
    settings.monitor = true;
    settings.views = true;
    settings.nr_level = static_cast<int>(state.range(1));
    telmir::ReceivePipeline pipeline(settings);
    const std::vector<float> input = keyed_input();
    const std::span<const float> all(input);
    std::size_t block = 0;
    std::size_t characters = 0;
    for (auto _ : state) {
        const auto out = pipeline.process(
            all.subspan(block * telmir::ReceivePipeline::CHUNK, telmir::ReceivePipeline::CHUNK));
        characters += out.text.size();
        benchmark::DoNotOptimize(out.monitor.data());
        block = (block + 1) % BLOCKS;
    }
    state.counters["chars"] = static_cast<double>(characters);
    // Share of the block's own duration spent on it.
    state.counters["load"] = benchmark::Counter(
        static_cast<double>(telmir::ReceivePipeline::CHUNK) / telmir::RATE,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PipelineBlock)
    ->ArgsProduct({{0, 1}, {0, 3}})
    ->ArgNames({"precise", "nr"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
