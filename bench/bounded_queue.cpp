// What the audio callbacks pay per buffer for the queues: copying one channel of an
// interleaved 2048-frame buffer into a block, and one put and one get of a block.
#include "telmir/core/rt/bounded_queue.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_AssignChannel(benchmark::State &state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    const std::vector<float> interleaved(telmir::BLOCK_FRAMES * channels, 0.25f);
    telmir::AudioBlock block;
    for (auto _ : state) {
        block.assign_channel(interleaved.data(), telmir::BLOCK_FRAMES, channels, channels - 1);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(telmir::BLOCK_FRAMES * sizeof(float)));
}
BENCHMARK(BM_AssignChannel)->Arg(1)->Arg(2)->Arg(8);

// One thread: a put immediately followed by a get, the uncontended cost of a hand-over.
void BM_PutGet(benchmark::State &state) {
    telmir::BoundedQueue<telmir::AudioBlock> q(200);
    telmir::AudioBlock in;
    telmir::AudioBlock out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q.try_put(in));
        benchmark::DoNotOptimize(q.try_get(out));
    }
}
BENCHMARK(BM_PutGet);

} // namespace

BENCHMARK_MAIN();
