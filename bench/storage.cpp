// Cost of the per-block file work of the receive loop: one recorder block (2048 samples,
// header brought up to date) and one transcript append arrive at most every 43 and 50 ms.
// And the settings file at start-up: read and parsed at any size, linear in it.
#include "telmir/core/io/storage.hpp"
#include "telmir/core/i18n/i18n.hpp"
#include "telmir/core/io/recorder.hpp"
#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/io/settings_json.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Makes a new, uniquely named folder on each call, so benchmarks never share files. mkdtemp
// overwrites the X's inside the string itself, which is why the pattern is a writable std::string
// and is returned afterwards as the real path. The caller removes the folder.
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
        // A sine of half amplitude, so no sample goes beyond -0.5 to 0.5.
        block[i] = 0.5F * std::sin(0.1F * static_cast<float>(i));
    }
    {
        // The inner scope destroys the recorder before remove_all deletes the folder under it. One
        // recorder serves all iterations, so its construction and destruction stay outside the
        // timing.
        telmir::Recorder recorder(root);
        for (auto _ : state) {
            recorder.write(block);
        }
    }
    // Items are samples, 2048 per iteration, so the reported rate can be held against the audio
    // sample rate.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
    fs::remove_all(root);
}
BENCHMARK(BM_RecorderWriteBlock)->Unit(benchmark::kMicrosecond);

void BM_TranscriptAppend(benchmark::State &state) {
    const fs::path root = temp_root();
    {
        // A single transcript takes all the appends, so the time is that of an append alone,
        // without construction.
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

// A settings file of n keys (mixed values, unknown to the program) as a hand or a tool
// might have grown it.
std::string settings_file_text(std::int64_t keys) {
    telmir::Settings settings;
    for (std::int64_t i = 0; i < keys; ++i) {
        const std::string key = "key_" + std::to_string(i);
        // The value's type cycles with the index: key_0 is 0.5, key_1 is "value 1", key_2 is the
        // integer 2, and key_3 is 3.5 again.
        if (i % 3 == 0)
            settings[key] = static_cast<double>(i) + 0.5;
        else if (i % 3 == 1)
            settings[key] = "value " + std::to_string(i);
        else
            settings[key] = i;
    }
    return telmir::settings_text(settings);
}

void BM_LoadSettings(benchmark::State &state) {
    const fs::path root = temp_root();
    telmir::folders(root);
    const std::string text = settings_file_text(state.range(0));
    // An ofstream creates no directories, so config must exist by now. The temporary stream closes
    // at the end of this statement, so the whole text is in the file before the first timed read.
    std::ofstream(root / "config" / "settings.json", std::ios::binary) << text;
    for (auto _ : state) {
        telmir::LoadedSettings loaded = telmir::read_settings_file(root);
        benchmark::DoNotOptimize(loaded);
    }
    // N is the number of keys, not bytes, and the linear fit below is made against it.
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    fs::remove_all(root);
}
// Runs with 20, 100, 1000, 10000, 100000 and 200000 keys: the two ends plus the powers of ten
// between them.
BENCHMARK(BM_LoadSettings)
    ->RangeMultiplier(10)
    ->Range(20, 200000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_LookUpEveryKey(benchmark::State &state) {
    // Parsing and collecting the keys happen before the loop, so only the lookups are timed.
    const auto settings = telmir::parse_settings(settings_file_text(state.range(0))).value();
    std::vector<std::string> keys;
    for (const auto &member : settings)
        keys.push_back(member.key);
    for (auto _ : state) {
        for (const std::string &key : keys)
            benchmark::DoNotOptimize(settings.find(key));
    }
    // One iteration looks up each key once, so the rate is per lookup and the runs with 20 and
    // 200000 keys compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LookUpEveryKey)->Arg(20)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_LanguageTextWithValue(benchmark::State &state) {
    const fs::path root = temp_root();
    {
        const telmir::Language language(root, "en");
        double db = -23.456;
        for (auto _ : state) {
            // The name in the placeholder matches the argument's name, db; .1f asks for one
            // decimal, which turns -23.456 into -23.5.
            benchmark::DoNotOptimize(language.text("入力 {db:.1f} dBFS", {{"db", db}}));
        }
    }
    fs::remove_all(root);
}
BENCHMARK(BM_LanguageTextWithValue);

} // namespace
BENCHMARK_MAIN();
