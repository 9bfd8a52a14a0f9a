// Cost of the per-block file work of the receive loop: one recorder block (2048 samples,
// header brought up to date) and one transcript append arrive at most every 43 and 50 ms.
#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/io/storage.hpp"
#include "telmir/core/i18n/i18n.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path temp_root() {
    std::string pattern = (fs::temp_directory_path() / "telmir-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

void BM_RecorderWriteBlock(benchmark::State &state) {
    const fs::path root = temp_root();
    std::vector<float> block(2048);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = 0.5F * std::sin(0.1F * static_cast<float>(i));
    }
    {
        telmir::Recorder recorder(root);
        for (auto _ : state) {
            recorder.write(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
    fs::remove_all(root);
}
BENCHMARK(BM_RecorderWriteBlock)->Unit(benchmark::kMicrosecond);

void BM_TranscriptAppend(benchmark::State &state) {
    const fs::path root = temp_root();
    {
        telmir::Transcript transcript(root);
        for (auto _ : state) {
            transcript.append("CQ SAQ ");
        }
    }
    fs::remove_all(root);
}
BENCHMARK(BM_TranscriptAppend)->Unit(benchmark::kMicrosecond);

void BM_SaveSettings(benchmark::State &state) {
    const fs::path root = temp_root();
    telmir::Settings settings = {{"language", "ru"}, {"carrier", 17200.0}, {"tone", 700},
                                 {"volume", 50},     {"gain", 100},        {"input", nullptr}};
    for (auto _ : state) {
        telmir::save_settings(settings, root); // includes flushing to disk
    }
    fs::remove_all(root);
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

void BM_LanguageTextWithValue(benchmark::State &state) {
    const fs::path root = temp_root();
    {
        const telmir::Language language(root, "en");
        double db = -23.456;
        for (auto _ : state) {
            benchmark::DoNotOptimize(language.text("入力 {db:.1f} dBFS", {{"db", db}}));
        }
    }
    fs::remove_all(root);
}
BENCHMARK(BM_LanguageTextWithValue);

} // namespace
BENCHMARK_MAIN();
