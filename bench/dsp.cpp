// Throughput of the receive chain and of the spectrum estimate.
//
// The receive loop feeds 2048-sample blocks (42.7 ms of audio each) and may catch up on 32 of
// them in one 50 ms tick, and draws an 8192-sample spectrum on every tick.
#include "telmir/core/dsp/carrier_meter.hpp"
#include "telmir/core/dsp/impulse_blanker.hpp"
#include "telmir/core/dsp/processor.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr std::size_t BLOCK = 2048;

std::vector<float> test_signal(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / telmir::RATE;
        x[i] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 17230.0 * t) +
                                  0.01 * std::sin(2.0 * std::numbers::pi * 16000.0 * t));
    }
    return x;
}

// Real-time factor: seconds of audio processed per second of computation.
void report_realtime(benchmark::State &state, std::size_t samples_per_iteration) {
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(samples_per_iteration) / telmir::RATE,
                           benchmark::Counter::kIsIterationInvariantRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(samples_per_iteration));
}

// The whole chain, the monitor included, one block at a time.
void process_blocks(benchmark::State &state, telmir::SAQProcessor &processor) {
    const std::vector<float> block = test_signal(BLOCK);
    std::vector<double> envelope(BLOCK);
    std::vector<float> monitor(BLOCK);
    for (auto _ : state) {
        processor.process(block, 1.0, envelope, monitor);
        benchmark::DoNotOptimize(envelope.data());
        benchmark::DoNotOptimize(monitor.data());
    }
    report_realtime(state, BLOCK);
}

void BM_ProcessBlock(benchmark::State &state) {
    telmir::SAQProcessor processor;
    process_blocks(state, processor);
}
BENCHMARK(BM_ProcessBlock)->Unit(benchmark::kMicrosecond);

// The chain as the standard decoder reads it, with nobody listening: the envelope alone.
void BM_ProcessBlockEnvelope(benchmark::State &state) {
    telmir::SAQProcessor processor;
    const std::vector<float> block = test_signal(BLOCK);
    std::vector<double> envelope(BLOCK);
    for (auto _ : state) {
        processor.process(block, 1.0, envelope, {});
        benchmark::DoNotOptimize(envelope.data());
    }
    report_realtime(state, BLOCK);
}
BENCHMARK(BM_ProcessBlockEnvelope)->Unit(benchmark::kMicrosecond);

// A tone off whole hertz: the mixer computes its cosine instead of reading its table.
void BM_ProcessBlockComputedMixer(benchmark::State &state) {
    telmir::SAQProcessor processor(telmir::RATE, telmir::CARRIER, 700.25);
    process_blocks(state, processor);
}
BENCHMARK(BM_ProcessBlockComputedMixer)->Unit(benchmark::kMicrosecond);

// The mixer's oscillator alone for one block. Arg: hours of running before it, since the
// phase argument grows with absolute time (past some ten days it uses the library cosine).
void BM_LocalOscillator(benchmark::State &state) {
    const std::int64_t first = state.range(0) * telmir::RATE * 3600;
    const double omega = 2.0 * std::numbers::pi * (telmir::CARRIER - 700.0);
    std::vector<double> out(BLOCK);
    for (auto _ : state) {
        telmir::local_oscillator(omega, telmir::RATE, first, out);
        benchmark::DoNotOptimize(out.data());
    }
    report_realtime(state, BLOCK);
}
BENCHMARK(BM_LocalOscillator)->Arg(0)->Arg(24)->Arg(24 * 12)->Unit(benchmark::kMicrosecond);

void BM_ProcessBlockAllocating(benchmark::State &state) {
    telmir::SAQProcessor processor;
    const std::vector<float> block = test_signal(BLOCK);
    for (auto _ : state) {
        telmir::ProcessResult result = processor.process(block, 1.0);
        benchmark::DoNotOptimize(result.envelope.data());
    }
    report_realtime(state, BLOCK);
}
BENCHMARK(BM_ProcessBlockAllocating)->Unit(benchmark::kMicrosecond);

void BM_Spectrum8192(benchmark::State &state) {
    const std::vector<float> data = test_signal(8192);
    for (auto _ : state) {
        telmir::Spectrum s = telmir::spectrum(data);
        benchmark::DoNotOptimize(s.levels.data());
    }
}
BENCHMARK(BM_Spectrum8192)->Unit(benchmark::kMicrosecond);

// What the spectrum view takes: the band and 50 Hz beside it.
void BM_BandSpectrum8192(benchmark::State &state) {
    const std::vector<float> data = test_signal(8192);
    for (auto _ : state) {
        telmir::Spectrum s = telmir::band_spectrum(data, telmir::RATE, 16450.0, 17950.0);
        benchmark::DoNotOptimize(s.levels.data());
    }
}
BENCHMARK(BM_BandSpectrum8192)->Unit(benchmark::kMicrosecond);

// The impulse blanker over one live block, when it is switched on.
void BM_ImpulseBlankerBlock(benchmark::State &state) {
    std::vector<float> block = test_signal(BLOCK);
    block[700] = 3.0f; // one impulse per block
    std::vector<float> out(BLOCK);
    telmir::ImpulseBlanker blanker(telmir::RATE);
    for (auto _ : state) {
        blanker.process(block, out);
        benchmark::DoNotOptimize(out.data());
    }
    report_realtime(state, BLOCK);
}
BENCHMARK(BM_ImpulseBlankerBlock)->Unit(benchmark::kMicrosecond);

// The signal meter's reading of one tick's spectrum.
void BM_ReadCarrier(benchmark::State &state) {
    const telmir::Spectrum s = telmir::spectrum(test_signal(8192));
    for (auto _ : state) {
        auto reading = telmir::read_carrier(s.levels, s.frequencies, 17200.0, 220.0,
                                            telmir::TUNE_MIN, telmir::TUNE_MAX);
        benchmark::DoNotOptimize(reading);
    }
}
BENCHMARK(BM_ReadCarrier)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
