// One pass of the receive loop catching up on a full tick's worth of blocks.
//
// After the GUI thread was held up, a tick takes 32 queued 2048-sample blocks (1.4 s of audio)
// through recording-free processing, the decoder, the noise reducer and the views; it must stay
// well inside the 50 ms period so the window remains responsive while it catches up.
#include "telmir/gui/window/main_window.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// A carrier keyed on and off at 12 WPM dot length, with some noise: the decoder sees changes.
std::vector<telmir::AudioBlock> catch_up_blocks() {
    std::vector<telmir::AudioBlock> blocks;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::size_t n = 0;
    for (int b = 0; b < telmir::MAX_BLOCKS_PER_TICK; ++b) {
        std::vector<float> x(telmir::BLOCK_FRAMES);
        for (float &v : x) {
            const double t = static_cast<double>(n++) / telmir::RATE;
            const bool on = static_cast<int>(t / 0.1) % 2 == 0;
            v = static_cast<float>((on ? 0.1 : 0.0) *
                                       std::sin(2.0 * std::numbers::pi * telmir::CARRIER * t) +
                                   noise(rng));
        }
        blocks.emplace_back(telmir::BLOCK_FRAMES).assign(x);
    }
    return blocks;
}

// Arg: noise reduction level of the monitor path (0 = off, 3 = strongest).
void BM_TickCatchUp(benchmark::State &state) {
    QTemporaryDir root;
    telmir::MainWindow window(root.path().toStdString(), false);
    window.timer->stop();
    window.nr->setCurrentIndex(static_cast<int>(state.range(0)));
    const std::vector<telmir::AudioBlock> blocks = catch_up_blocks();
    telmir::AudioBlock slot(telmir::BLOCK_FRAMES);
    // Fill the histories first, as in a running receiver.
    for (int warm = 0; warm < 3; ++warm) {
        for (const auto &block : blocks) {
            slot.assign(block.samples());
            window.q.try_put(slot);
        }
        window.tick();
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto &block : blocks) {
            slot.assign(block.samples());
            window.q.try_put(slot);
        }
        state.ResumeTiming();
        window.tick();
    }
    state.counters["blocks_per_tick"] = telmir::MAX_BLOCKS_PER_TICK;
}
BENCHMARK(BM_TickCatchUp)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// The common case: one block per tick.
void BM_TickOneBlock(benchmark::State &state) {
    QTemporaryDir root;
    telmir::MainWindow window(root.path().toStdString(), false);
    window.timer->stop();
    const std::vector<telmir::AudioBlock> blocks = catch_up_blocks();
    telmir::AudioBlock slot(telmir::BLOCK_FRAMES);
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        slot.assign(blocks[next++ % blocks.size()].samples());
        window.q.try_put(slot);
        state.ResumeTiming();
        window.tick();
    }
}
BENCHMARK(BM_TickOneBlock)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
