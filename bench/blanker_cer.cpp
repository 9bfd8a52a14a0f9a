// The impulse blanker judged on sferic-laden synthetic recordings: the monitor tone's crest
// factor (peak over rms) and the character error rates of both decoders with the blanker off
// and on, pooled over random draws. The chain runs at its defaults (220 Hz, tone 700 Hz, gain
// 100 %) on the receive pipeline, which puts the blanker ahead of the chain and both decoders.
//
//   telmir_bench_blanker_cer [--draws N]

#include "telmir/core/decode/receive_pipeline.hpp"
#include "tools/synth/score.hpp"
#include "tools/synth/synth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// Both decoders, the chain and the blanker advance by this many samples at a time. The scratch
// buffer in receive() has this size, so a block can never be longer.
constexpr std::size_t BLOCK = 2048;

struct Run {
    std::string standard;
    std::string precise;
    double crest = 0.0;
};

// Both decoders on the receive pipeline the window, the re-analysis and telmir-decode share,
// with the blanker as asked; the monitor tone (no noise reduction) is the standard one's.
Run receive(const std::vector<float> &samples, bool blank) {
    telmir::DecodeSettings settings;
    settings.blanker = blank;
    settings.decoder = telmir::DecoderKind::Standard;
    settings.monitor = true;
    telmir::ReceivePipeline standard(settings);
    settings.decoder = telmir::DecoderKind::Precise;
    settings.monitor = false;
    telmir::ReceivePipeline precise(settings);
    double peak = 0.0;
    double power = 0.0;
    std::size_t counted = 0;
    Run out;
    for (std::size_t i = 0; i < samples.size(); i += BLOCK) {
        const std::span<const float> block(samples.data() + i, std::min(BLOCK, samples.size() - i));
        const telmir::DecodedChunk heard = standard.process(block);
        out.standard += heard.text;
        out.precise += precise.process(block).text;
        if (i >= BLOCK * 12) { // past the filters' settling
            for (const float s : heard.monitor) {
                peak = std::max(peak, std::fabs(static_cast<double>(s)));
                power += static_cast<double>(s) * static_cast<double>(s);
                ++counted;
            }
        }
    }
    out.precise += precise.finish();
    out.crest = peak / std::sqrt(power / static_cast<double>(std::max<std::size_t>(counted, 1)));
    return out;
}

} // namespace

int main(int argc, char **argv) {
    int draws = 6;
    if (argc == 3 && std::string(argv[1]) == "--draws") {
        draws = std::max(1, std::stoi(argv[2]));
    }
    fmt::print("Impulse blanker, {} draws per case, 14 WPM machine keying\n", draws);
    fmt::print("{:<28} {:>13} {:>18} {:>18}\n", "case", "crest off/on", "standard off/on",
               "precise off/on");
    for (const double snr : {20.0, 12.0, 6.0, 0.0, -3.0}) {
        for (const double rate : {8.0, 20.0}) {
            std::size_t errors[2][2] = {{0, 0}, {0, 0}}; // [blanker][decoder]
            double crest[2] = {0.0, 0.0};
            std::size_t reference = 0;
            for (int d = 0; d < draws; ++d) {
                std::mt19937_64 rng(0xB1A0ULL + static_cast<std::uint64_t>(d) * 7919ULL);
                telmir::synth::Scene scene;
                scene.seed = rng();
                scene.text = telmir::synth::random_message(rng, 5);
                scene.snr_db = snr;
                scene.atmospherics_per_s = rate;
                const telmir::synth::Recording rec = telmir::synth::render(scene);
                const std::string ref = telmir::synth::normalise_text(scene.text);
                reference += ref.size();
                for (int b = 0; b < 2; ++b) {
                    const Run run = receive(rec.samples, b == 1);
                    crest[b] += run.crest / draws;
                    errors[b][0] += telmir::synth::edit_distance(
                        telmir::synth::normalise_text(run.standard), ref);
                    errors[b][1] += telmir::synth::edit_distance(
                        telmir::synth::normalise_text(run.precise), ref);
                }
            }
            const auto cer = [&](int b, int k) {
                return 100.0 * static_cast<double>(errors[b][k]) / static_cast<double>(reference);
            };
            fmt::print("{:<28} {:>6.1f} /{:>5.1f} {:>8.1f}% /{:>6.1f}% {:>8.1f}% /{:>6.1f}%\n",
                       fmt::format("{:+.0f} dB, sferics {:.0f}/s", snr, rate), crest[0], crest[1],
                       cer(0, 0), cer(1, 0), cer(0, 1), cer(1, 1));
            std::fflush(stdout);
        }
    }
    return 0;
}
