// Cost of repainting the views: the receive loop repaints both 20 times a second, so each
// paint must stay far below the 50 ms tick.
#include <cmath>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

#include "telmir/gui/widgets/plot.hpp"
#include "telmir/gui/widgets/theme.hpp"
#include "telmir/gui/widgets/waterfall.hpp"

namespace {

constexpr int VIEW_W = 1120;
constexpr int VIEW_H = 220;

// A full envelope history: 8000 values of keyed carrier with some noise.
std::vector<double> envelope_history() {
    std::vector<double> values(8000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool key_down = (i / 90) % 3 != 0;
        values[i] = (key_down ? 0.02 : 0.002) + 0.001 * std::sin(static_cast<double>(i) * 0.7);
    }
    return values;
}

// The spectrum of an 8192-sample history: 4097 bins from 0 to 24 kHz.
void spectrum_bins(std::vector<double> &levels, std::vector<double> &freqs) {
    levels.resize(4097);
    freqs.resize(4097);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        freqs[k] = static_cast<double>(k) * 24000.0 / 8192.0 * 2.0;
        levels[k] = -95.0 + 5.0 * std::sin(static_cast<double>(k) * 1.3) +
                    60.0 * std::exp(-std::pow((freqs[k] - 17200.0) / 10.0, 2.0));
    }
}

void paint(benchmark::State &state, telmir::Plot &plot) {
    QImage target(plot.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        plot.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_PaintWave(benchmark::State &state) {
    telmir::Plot plot("wave");
    plot.resize(VIEW_W, VIEW_H);
    plot.set_data(envelope_history());
    paint(state, plot);
}
BENCHMARK(BM_PaintWave)->Unit(benchmark::kMicrosecond);

void BM_PaintFft(benchmark::State &state) {
    telmir::Plot plot("fft");
    plot.resize(VIEW_W, VIEW_H);
    std::vector<double> levels;
    std::vector<double> freqs;
    spectrum_bins(levels, freqs);
    plot.set_data(levels, freqs);
    paint(state, plot);
}
BENCHMARK(BM_PaintFft)->Unit(benchmark::kMicrosecond);

// The waterfall's share of a tick: one new spectrum drawn into its newest line (with the
// automatic level), then the whole view painted. Both run once per 50 ms tick.
void BM_WaterfallAddSpectrum(benchmark::State &state) {
    telmir::Waterfall view;
    view.resize(VIEW_W, VIEW_H);
    std::vector<double> levels;
    std::vector<double> freqs;
    spectrum_bins(levels, freqs);
    for (auto _ : state) {
        view.add_spectrum(levels, freqs);
    }
}
BENCHMARK(BM_WaterfallAddSpectrum)->Unit(benchmark::kMicrosecond);

void BM_PaintWaterfall(benchmark::State &state) {
    telmir::Waterfall view;
    view.resize(VIEW_W, VIEW_H);
    std::vector<double> levels;
    std::vector<double> freqs;
    spectrum_bins(levels, freqs);
    for (int tick = 0; tick < 2000; ++tick) {
        view.add_spectrum(levels, freqs); // a full history, the ring wrapped
    }
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintWaterfall)->Unit(benchmark::kMicrosecond);

// The artwork behind the window: painted on exposure and resize only, never per tick.
void BM_PaintBackground(benchmark::State &state) {
    telmir::ReceiverBackground background;
    background.resize(VIEW_W, 800);
    QResizeEvent resize(background.size(), QSize());
    QApplication::sendEvent(&background, &resize);
    QImage target(background.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        background.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintBackground)->Unit(benchmark::kMicrosecond);

// Rescaling the artwork when the window changes size.
void BM_ResizeBackground(benchmark::State &state) {
    telmir::ReceiverBackground background;
    int width = VIEW_W;
    for (auto _ : state) {
        width = width == VIEW_W ? VIEW_W + 1 : VIEW_W;
        background.resize(width, 800);
        QResizeEvent resize(background.size(), QSize());
        QApplication::sendEvent(&background, &resize);
    }
}
BENCHMARK(BM_ResizeBackground)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
