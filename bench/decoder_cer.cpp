// Character error rates of the two decoders on synthetic recordings, printed as a table.
// Each case is pooled over several random draws (text, noise, phases); CER is the Levenshtein
// distance over the reference length, both with runs of spaces collapsed and the ends
// trimmed. The standard decoder runs behind the receiver chain at its defaults (220 Hz,
// tone 700 Hz, gain 100 %, 12 WPM, automatic speed); the precise decoder gets the same block
// of raw samples and the receive frequency.
//
// Draw d of every case is seeded with 0x5A0000 + 7919 d; keyed cases send a message of about
// `--seconds` (header, plain language with figures and punctuation, closing).
//
// The latency column is the median time from the end of a character on air (its last mark) to
// the end of the block that printed it, over the characters read correctly (matched by a
// longest common subsequence of the printed and the sent characters).
//
// Real recordings (`--real DIR`: every <stem>.transcript.json with a <stem>.wav or .mp3 beside
// it) are decoded whole as receiver audio tuned to the tone their transcript gives, and scored
// against their transcripts: the CER with spaces removed over the segments of high and medium
// confidence, and the characters printed where no one sends. `--real-vlf DIR` reads their
// versions moved up to 17.2 kHz (tools/real-cw.py vlf) on the antenna input instead.
//
//   telmir_bench_decoder_cer [--draws N] [--first-draw D] [--seconds S] [--only TEXT]
//                            [--case NAME]... [--no-standard] [--jobs N] [--real DIR]
//                            [--real-vlf DIR] [--baseline FILE]
//
// `--first-draw` starts at another draw than 0: drawing fresh recordings from further on keeps
// a change from being judged only on the draws of the table it is meant to improve. `--jobs`
// decodes that many draws at once (the rates do not change; the speed figures then count the
// time each draw took among the others). `--baseline` also writes the table's rows, without
// the speed figures, to FILE: bench/decoder_cer_baseline.txt is the one the tests' comments
// quote, written by `--no-standard --real ../shared/real-cw --baseline
// bench/decoder_cer_baseline.txt`.

#include "bench/real_recordings.hpp"
#include "telmir/core/decode/morse.hpp"
#include "telmir/core/decode/precise/precise_decoder.hpp"
#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/dsp/processor.hpp"
#include "tools/synth/score.hpp"
#include "tools/synth/synth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using telmir::synth::Scene;

// Text is stamped with the end of the block that produced it, so this size also sets the
// resolution of the latency figures, about 43 ms.
constexpr std::size_t BLOCK = 2048;

using Setup = std::function<void(Scene &, std::mt19937_64 &)>;

struct Case {
    std::string name;
    Setup setup;       // before the message is drawn
    bool keyed = true; // false: nothing should be printed
    std::string target;
    Setup after_text{}; // once the message is drawn (a reply, a second message)
    // The receiver retuned by this much halfway through the recording.
    double retune_hz = 0.0;
};

// What one recording yielded. `printed_s` runs parallel to `precise`, one time per character,
// spaces included; any code that appends to the string must extend the times as well.
struct Decoded {
    std::string standard;
    std::string precise;
    double precise_s = 0.0;
    double longest_s = 0.0;        // one block, the squelch opening on kept seconds included
    double first_text_s = -1.0;    // when the precise decoder first printed a character
    std::vector<double> printed_s; // when each character of `precise` was printed
};

Decoded decode(const std::vector<float> &samples, bool with_standard, double retune_hz) {
    telmir::SAQProcessor processor;
    telmir::MorseDecoder standard;
    telmir::PreciseDecoder precise;
    Decoded out;
    const double dt = static_cast<double>(BLOCK) / telmir::RATE;
    bool retuned = retune_hz == 0.0;
    for (std::size_t i = 0; i < samples.size(); i += BLOCK) {
        if (!retuned && 2 * i >= samples.size()) {
            retuned = true;
            const double hz = processor.carrier() + retune_hz;
            processor.set_carrier(hz);
            standard.reset();
            precise.set_carrier(hz);
        }
        const std::span<const float> block(samples.data() + i, std::min(BLOCK, samples.size() - i));
        if (with_standard) {
            const telmir::ProcessResult r = processor.process(block, 1.0);
            out.standard += standard.feed(r.envelope, dt * static_cast<double>(block.size()) /
                                                          static_cast<double>(BLOCK));
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string text = precise.feed(block, 1.0);
        if (out.first_text_s < 0.0 && text.find_first_not_of(' ') != std::string::npos) {
            out.first_text_s = static_cast<double>(i + block.size()) / telmir::RATE;
        }
        out.precise += text;
        out.printed_s.resize(out.precise.size(),
                             static_cast<double>(i + block.size()) / telmir::RATE);
        const double spent =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.precise_s += spent;
        out.longest_s = std::max(out.longest_s, spent);
    }
    out.precise += precise.finish(); // the end of the recording, as telmir-decode reads it
    out.printed_s.resize(out.precise.size(), static_cast<double>(samples.size()) / telmir::RATE);
    return out;
}

// Delays from the end of each sent character to its printing, for the characters read right.
void character_delays(const std::string &sent, const std::vector<telmir::synth::Mark> &marks,
                      const Decoded &out, std::vector<double> &delays) {
    // The sent side: each character that has marks, with the end time of its last mark. The two
    // lists stay the same length, so one index serves both.
    std::string ref;
    std::vector<double> ends;
    std::size_t mark = 0;
    for (char c : sent) {
        // One mark is used up per Morse element. For "AN", A takes marks 0 and 1 and ends with
        // mark 1; N takes marks 2 and 3 and ends with mark 3. Characters without elements take
        // none and are left out, as are those for which too few marks remain.
        const std::size_t elements = telmir::synth::morse_code(c).size();
        if (elements == 0 || mark + elements > marks.size()) {
            continue;
        }
        mark += elements;
        ref += c;
        ends.push_back(marks[mark - 1].end_s);
    }
    // The printed side, without spaces, since `ref` holds only characters with marks and a space
    // could never be paired.
    std::string hyp;
    std::vector<double> at;
    for (std::size_t i = 0; i < out.precise.size(); ++i) {
        if (out.precise[i] != ' ') {
            hyp += out.precise[i];
            at.push_back(out.printed_s[i]);
        }
    }
    // Longest common subsequence, then walked back to pair the characters.
    const std::size_t n = ref.size();
    const std::size_t m = hyp.size();
    // table[i][j] is the length of the longest common subsequence of ref from i on and hyp from j
    // on. The extra row and column stay zero and stand for an exhausted string, so the recurrence
    // needs no bounds checks.
    std::vector<std::vector<int>> table(n + 1, std::vector<int>(m + 1, 0));
    // Filled from the end, because each cell needs its neighbours at i + 1 and j + 1. Testing
    // before decrementing lets the unsigned indices reach 0 and stop without wrapping.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            table[i][j] = ref[i] == hyp[j] ? table[i + 1][j + 1] + 1
                                           : std::max(table[i + 1][j], table[i][j + 1]);
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    // The table describes suffixes, so the walk can go forward from the start. With "SAQ" sent and
    // "SQ" printed, S pairs with S; then skipping A keeps a match of length 1 while skipping Q
    // keeps 0, so A is passed over and Q pairs with Q. Ties skip the sent character.
    while (i < n && j < m) {
        if (ref[i] == hyp[j] && table[i][j] == table[i + 1][j + 1] + 1) {
            // Both times have to count from the start of the recording. The printing time is a
            // block end, so the delay includes the wait for the block to fill.
            delays.push_back(at[j] - ends[i]);
            ++i;
            ++j;
        } else if (table[i + 1][j] >= table[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
}

// Takes a copy because nth_element reorders its input. With an even count it returns the upper of
// the two middle values: 3 for {1, 2, 3, 4}. An empty list gives 0, so a keyed row showing 0.0 s
// may mean that no character was read correctly.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

std::vector<Case> cases() {
    std::vector<Case> list;
    for (bool hand : {false, true}) {
        for (int snr = 12; snr >= -9; snr -= 3) {
            std::string target = snr >= 6    ? (hand ? "0 %" : "<= 1 %")
                                 : snr == 3  ? "<= 1 %"
                                 : snr == 0  ? "<= 2 %"
                                 : snr == -3 ? "<= 20 %"
                                 : snr == -6 ? "<= 50 %"
                                             : "";
            list.push_back({fmt::format("{:+d} dB{}", snr, hand ? ", light hand" : ""),
                            [snr, hand](Scene &s, std::mt19937_64 &rng) {
                                s.snr_db = snr;
                                if (hand) {
                                    telmir::synth::light_hand(s, rng);
                                }
                            },
                            true, target});
        }
    }
    auto at6 = [](const std::function<void(Scene &, std::mt19937_64 &)> &more) {
        return [more](Scene &s, std::mt19937_64 &rng) {
            s.snr_db = 6.0;
            more(s, rng);
        };
    };
    for (double wpm : {8.0, 20.0, 25.0}) {
        list.push_back({fmt::format("+6 dB, {:.0f} WPM", wpm),
                        at6([wpm](Scene &s, std::mt19937_64 &) { s.keying.wpm = wpm; }), true,
                        "<= 3 %"});
    }
    for (double wpm : {8.0, 20.0, 25.0}) {
        list.push_back({fmt::format("+6 dB, {:.0f} WPM, light hand", wpm),
                        at6([wpm](Scene &s, std::mt19937_64 &rng) {
                            s.keying.wpm = wpm;
                            telmir::synth::light_hand(s, rng);
                        }),
                        true, "<= 3 %"});
    }
    list.push_back({"+6 dB, atmospherics 8/s",
                    at6([](Scene &s, std::mt19937_64 &) { s.atmospherics_per_s = 8.0; }), true,
                    "<= 3 %"});
    list.push_back({"+6 dB, mains comb + neighbours", at6([](Scene &s, std::mt19937_64 &) {
                        s.mains_db = -15.0;
                        s.neighbours_db = 20.0;
                    }),
                    true, "<= 3 %"});
    list.push_back({"+6 dB, 40 Hz off tune",
                    at6([](Scene &s, std::mt19937_64 &) { s.carrier_hz = 17240.0; }), true,
                    "<= 3 %"});
    list.push_back({"+6 dB, keying edges 2 ms",
                    at6([](Scene &s, std::mt19937_64 &) { s.keying.edge_s = 0.002; }), true, ""});
    list.push_back({"+6 dB, keying edges 20 ms",
                    at6([](Scene &s, std::mt19937_64 &) { s.keying.edge_s = 0.020; }), true, ""});
    list.push_back({"+6 dB, heavy hand keying",
                    at6([](Scene &s, std::mt19937_64 &rng) { telmir::synth::heavy_hand(s, rng); }),
                    true, "<= 5 %"});
    list.push_back({"+6 dB, slow fading (Rice 3 dB)", at6([](Scene &s, std::mt19937_64 &) {
                        s.fading_hz = 0.2;
                        s.fading_k_db = 3.0;
                    }),
                    true, ""});
    list.push_back({"+6 dB, deep fading (Rayleigh)", at6([](Scene &s, std::mt19937_64 &) {
                        s.fading_hz = 0.1;
                        s.fading_k_db = -100.0;
                    }),
                    true, "<= 15 %"});
    // Weak signals with the other impairments: no targets, but nothing should fall apart.
    auto at0 = [](const std::function<void(Scene &, std::mt19937_64 &)> &more) {
        return [more](Scene &s, std::mt19937_64 &rng) {
            s.snr_db = 0.0;
            more(s, rng);
        };
    };
    for (double wpm : {8.0, 20.0, 25.0}) {
        list.push_back({fmt::format("+0 dB, {:.0f} WPM", wpm),
                        at0([wpm](Scene &s, std::mt19937_64 &) { s.keying.wpm = wpm; }), true, ""});
    }
    list.push_back({"+0 dB, atmospherics 8/s",
                    at0([](Scene &s, std::mt19937_64 &) { s.atmospherics_per_s = 8.0; }), true,
                    ""});
    list.push_back({"+0 dB, mains comb + neighbours", at0([](Scene &s, std::mt19937_64 &) {
                        s.mains_db = -15.0;
                        s.neighbours_db = 20.0;
                    }),
                    true, ""});
    list.push_back({"+0 dB, 40 Hz off tune",
                    at0([](Scene &s, std::mt19937_64 &) { s.carrier_hz = 17240.0; }), true, ""});
    // A receiver listens to noise long before the station starts.
    list.push_back({"+0 dB, after 40 s of noise",
                    at0([](Scene &s, std::mt19937_64 &) { s.lead_s = 40.0; }), true, ""});
    list.push_back({"-6 dB, after 40 s of noise",
                    [](Scene &s, std::mt19937_64 &) {
                        s.snr_db = -6.0;
                        s.lead_s = 40.0;
                    },
                    true, ""});
    for (double lead : {3.0, 40.0}) {
        for (double snr : {0.0, -3.0}) {
            list.push_back({fmt::format("{:+.0f} dB, light hand after {:.0f} s", snr, lead),
                            [snr, lead](Scene &s, std::mt19937_64 &rng) {
                                s.snr_db = snr;
                                s.lead_s = lead;
                                telmir::synth::light_hand(s, rng);
                            },
                            true, ""});
        }
    }
    // The recording goes on after the transmission, into noise the squelch still listens to.
    for (double snr : {0.0, -3.0}) {
        list.push_back({fmt::format("{:+.0f} dB, light hand, then 20 s noise", snr),
                        [snr](Scene &s, std::mt19937_64 &rng) {
                            s.snr_db = snr;
                            s.tail_s = 20.0;
                            telmir::synth::light_hand(s, rng);
                        },
                        true, ""});
    }
    auto silent = [](const std::function<void(Scene &)> &more) {
        return [more](Scene &s, std::mt19937_64 &) {
            s.text.clear();
            s.min_duration_s = 60.0;
            more(s);
        };
    };
    list.push_back({"noise only", silent([](Scene &) {}), false, "nothing"});
    list.push_back({"steady carrier +6 dB", silent([](Scene &s) {
                        s.snr_db = 6.0;
                        s.steady_carrier = true;
                    }),
                    false, "nothing"});
    list.push_back({"steady carrier +20 dB", silent([](Scene &s) {
                        s.snr_db = 20.0;
                        s.steady_carrier = true;
                    }),
                    false, "nothing"});
    list.push_back({"atmospherics only", silent([](Scene &s) { s.atmospherics_per_s = 8.0; }),
                    false, "nothing"});
    list.push_back({"mains + neighbours only", silent([](Scene &s) {
                        s.mains_db = -15.0;
                        s.neighbours_db = 20.0;
                        s.snr_db = 6.0;
                    }),
                    false, "nothing"});
    // What real senders and receivers do, each drawn at random per recording (tools/synth),
    // on a light hand unless named.
    struct World {
        const char *name;
        Setup setup;
    };
    const std::vector<World> worlds = {
        {"Farnsworth spacing (machine)",
         [](Scene &s, std::mt19937_64 &rng) { telmir::synth::farnsworth_spacing(s.keying, rng); }},
        {"Farnsworth spacing",
         [](Scene &s, std::mt19937_64 &rng) {
             telmir::synth::light_hand(s, rng);
             telmir::synth::farnsworth_spacing(s.keying, rng);
         }},
        {"heavy weight",
         [](Scene &s, std::mt19937_64 &rng) {
             telmir::synth::light_hand(s, rng);
             telmir::synth::heavy_weight(s.keying, rng);
         }},
        {"AGC'd noise",
         [](Scene &s, std::mt19937_64 &rng) {
             telmir::synth::light_hand(s, rng);
             telmir::synth::receiver_agc(s, rng);
         }},
        {"coloured noise",
         [](Scene &s, std::mt19937_64 &rng) {
             telmir::synth::light_hand(s, rng);
             telmir::synth::receiver_filter(s, rng);
         }},
        {"drifting tone",
         [](Scene &s, std::mt19937_64 &rng) {
             telmir::synth::light_hand(s, rng);
             telmir::synth::drifting_tone(s, rng);
         }},
        {"wide world", [](Scene &s, std::mt19937_64 &rng) { telmir::synth::wide_world(s, rng); }},
    };
    for (const World &world : worlds) {
        for (double snr : {20.0, 6.0, 0.0}) {
            list.push_back({fmt::format("{:+.0f} dB, {}", snr, world.name),
                            [snr, setup = world.setup](Scene &s, std::mt19937_64 &rng) {
                                s.snr_db = snr;
                                setup(s, rng);
                            },
                            true, snr >= 20.0 ? "0 %" : ""});
        }
    }
    // A contact: the row's SNR is the first sender's, the reply 0-10 dB stronger.
    for (double snr : {20.0, 6.0, 0.0}) {
        list.push_back(
            {fmt::format("{:+.0f} dB, contact of two senders", snr),
             [snr](Scene &s, std::mt19937_64 &rng) {
                 s.snr_db = snr;
                 telmir::synth::light_hand(s, rng);
             },
             true, snr >= 20.0 ? "0 %" : "",
             [](Scene &s, std::mt19937_64 &rng) { telmir::synth::contact_reply(s, rng, 45.0); }});
    }
    // An evening of listening: what comes before, between and after the message must not
    // change how it reads (the message alone: the "after 0 s" rows).
    for (double snr : {20.0, 6.0}) {
        auto hand = [snr](const std::function<void(Scene &)> &more) {
            return [snr, more](Scene &s, std::mt19937_64 &rng) {
                s.snr_db = snr;
                telmir::synth::light_hand(s, rng);
                more(s);
            };
        };
        const std::string target = snr >= 20.0 ? "0 %" : "";
        for (double lead : {0.0, 6.0, 20.0, 60.0}) {
            list.push_back(
                {fmt::format("{:+.0f} dB, light hand after {:.0f} s of silence", snr, lead),
                 hand([lead](Scene &s) { s.silence_s = lead; }), true, target});
        }
        for (double lead : {6.0, 20.0, 60.0}) {
            list.push_back(
                {fmt::format("{:+.0f} dB, light hand after {:.0f} s of noise", snr, lead),
                 hand([lead](Scene &s) { s.lead_s = lead; }), true, target});
        }
        list.push_back({fmt::format("{:+.0f} dB, two messages 60 s apart", snr),
                        hand([](Scene &) {}), true, target, [](Scene &s, std::mt19937_64 &rng) {
                            telmir::synth::Sender again;
                            again.keying = s.keying;
                            again.pause_s = 60.0;
                            again.text = telmir::synth::saq_message(rng, 45.0, s.keying.wpm);
                            s.followers.push_back(std::move(again));
                        }});
        for (double tuning : {2.0, 5.0, 20.0}) {
            list.push_back(
                {fmt::format("{:+.0f} dB, light hand after {:.0f} s of carrier", snr, tuning),
                 [snr, tuning](Scene &s, std::mt19937_64 &rng) {
                     s.snr_db = snr;
                     telmir::synth::light_hand(s, rng);
                     s.tuning_s = tuning;
                     s.tuning_gap_s = std::uniform_real_distribution<double>(0.5, 3.0)(rng);
                 },
                 true, target});
        }
        Case retune{fmt::format("{:+.0f} dB, light hand, retuned 3 Hz halfway", snr),
                    hand([](Scene &) {}), true, target};
        retune.retune_hz = 3.0;
        list.push_back(retune);
    }
    list.push_back({"coloured noise only", silent([](Scene &s) {
                        s.noise_colour.width_hz = 250.0;
                        s.noise_colour.centre_offset_hz = 40.0;
                    }),
                    false, "nothing"});
    return list;
}

// The measures of one draw.
struct DrawResult {
    std::size_t errors[2] = {0, 0}; // standard, precise
    std::size_t reference = 0;
    std::size_t printed[2] = {0, 0};
    std::vector<double> character_delay;
    double first_delay_s = -1.0;
    double audio_s = 0.0;
    double precise_s = 0.0;
    double longest_s = 0.0;
    std::string verbose;
};

DrawResult run_draw(const Case &c, int d, double seconds, bool with_standard) {
    std::mt19937_64 rng(0x5A0000ULL + static_cast<std::uint64_t>(d) * 7919ULL);
    Scene scene;
    scene.seed = rng();
    c.setup(scene, rng);
    if (c.keyed) {
        scene.text = telmir::synth::saq_message(rng, seconds, scene.keying.wpm);
    }
    if (c.after_text) {
        c.after_text(scene, rng);
    }
    const telmir::synth::Recording rec = telmir::synth::render(scene);
    const Decoded out = decode(rec.samples, with_standard, c.retune_hz);
    DrawResult r;
    r.audio_s = static_cast<double>(rec.samples.size()) / telmir::RATE;
    r.precise_s = out.precise_s;
    r.longest_s = out.longest_s;
    const std::string sent = telmir::synth::sent_text(scene);
    if (c.keyed && out.first_text_s >= 0.0 && !rec.marks.empty()) {
        r.first_delay_s = out.first_text_s - rec.marks.front().start_s;
    }
    if (c.keyed) {
        character_delays(sent, rec.marks, out, r.character_delay);
    }
    const std::string ref = telmir::synth::normalise_text(sent);
    const std::string hyp[2] = {telmir::synth::normalise_text(out.standard),
                                telmir::synth::normalise_text(out.precise)};
    for (int k = 0; k < 2; ++k) {
        r.errors[k] = telmir::synth::edit_distance(hyp[k], ref);
        r.printed[k] = static_cast<std::size_t>(
            std::count_if(hyp[k].begin(), hyp[k].end(), [](char ch) { return ch != ' '; }));
    }
    r.reference = ref.size();
    if (std::getenv("TELMIR_CER_VERBOSE") != nullptr) {
        r.verbose = fmt::format("  draw {} {:.1f} %\n  ref  {}\n  std  {}\n  prec {}\n", d,
                                100.0 * static_cast<double>(r.errors[1]) /
                                    static_cast<double>(std::max<std::size_t>(ref.size(), 1)),
                                ref, hyp[0], hyp[1]);
    }
    return r;
}

// Draws first_draw .. first_draw + draws - 1, `jobs` at a time, in draw order.
std::vector<DrawResult> run_case(const Case &c, int first_draw, int draws, double seconds,
                                 bool with_standard, int jobs) {
    std::vector<DrawResult> results(static_cast<std::size_t>(draws));
    for (int d = 0; d < draws; d += jobs) {
        std::vector<std::future<DrawResult>> running;
        for (int j = d; j < std::min(draws, d + jobs); ++j) {
            running.push_back(std::async(std::launch::async, run_draw, std::cref(c), first_draw + j,
                                         seconds, with_standard));
        }
        for (std::size_t j = 0; j < running.size(); ++j) {
            results[static_cast<std::size_t>(d) + j] = running[j].get();
        }
    }
    return results;
}

std::string rate(const telmir::bench::RealScore &score) {
    return fmt::format("{:.1f}%", 100.0 * static_cast<double>(score.errors) /
                                      static_cast<double>(std::max<std::size_t>(score.scored, 1)));
}

// One real recording through the precise decoder as telmir-decode reads it (and through the
// standard decoder's whole receive chain): its CER and, after "fa", the characters printed
// where no one sends.
std::string real_row(const telmir::bench::RealRecording &recording, bool vlf, bool with_standard) {
    telmir::DecodeSettings settings;
    if (!vlf) {
        settings.input = telmir::InputKind::Audio;
        settings.carrier_hz = recording.tone_hz;
    }
    const telmir::bench::RealScore precise = telmir::bench::score_transcript(
        recording.transcript_json, telmir::decode_wav(recording.audio, settings));
    std::string standard = "-";
    if (with_standard) {
        settings.decoder = telmir::DecoderKind::Standard;
        const telmir::bench::RealScore s = telmir::bench::score_transcript(
            recording.transcript_json, telmir::decode_wav(recording.audio, settings));
        standard = fmt::format("{} {}", rate(s), s.false_alarms);
    }
    return fmt::format("{:<44} {:>10} {:>10} {:>5} fa", "real: " + recording.name, standard,
                       rate(precise), precise.false_alarms);
}

} // namespace

int main(int argc, char **argv) {
    int draws = 30;
    int first_draw = 0;
    int jobs = 1;
    double seconds = 90.0;
    bool with_standard = true;
    std::string only;
    std::string real_folder;
    bool real_vlf = false;
    std::string baseline_path;
    std::vector<std::string> exact;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-standard") {
            with_standard = false;
        } else if (i + 1 >= argc) {
            break;
        } else if (arg == "--draws") {
            draws = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--first-draw") {
            first_draw = std::max(0, std::stoi(argv[++i]));
        } else if (arg == "--jobs") {
            jobs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--seconds") {
            seconds = std::max(5.0, std::stod(argv[++i]));
        } else if (arg == "--only") {
            only = argv[++i];
        } else if (arg == "--case") {
            exact.emplace_back(argv[++i]);
        } else if (arg == "--real" || arg == "--real-vlf") {
            real_folder = argv[++i];
            real_vlf = arg == "--real-vlf";
        } else if (arg == "--baseline") {
            baseline_path = argv[++i];
        }
    }
    std::FILE *baseline = nullptr;
    if (!baseline_path.empty()) {
        baseline = std::fopen(baseline_path.c_str(), "w");
        if (baseline == nullptr) {
            fmt::print(stderr, "cannot write {}\n", baseline_path);
            return 1;
        }
    }
    // Each row goes to the table and to the baseline file.
    auto row = [baseline](const std::string &line) {
        fmt::print("{}\n", line);
        std::fflush(stdout);
        if (baseline != nullptr) {
            fmt::print(baseline, "{}\n", line);
        }
    };
    row(fmt::format("Character error rate, {} draws of {:.0f} s per case from draw {}, 14 WPM "
                    "machine keying unless named",
                    draws, seconds, first_draw));
    row(fmt::format("{:<44} {:>10} {:>10} {:>8}  {}", "case", "standard", "precise", "latency",
                    "target"));
    auto wanted = [&only, &exact](const std::string &name) {
        return (only.empty() || name.find(only) != std::string::npos) &&
               (exact.empty() || std::find(exact.begin(), exact.end(), name) != exact.end());
    };
    double audio_s = 0.0;
    double precise_s = 0.0;
    double longest_s = 0.0;
    std::vector<double> delays; // first text after the first mark, keyed recordings
    for (const Case &c : cases()) {
        if (!wanted(c.name)) {
            continue;
        }
        std::size_t errors[2] = {0, 0};
        std::size_t reference = 0;
        std::size_t printed[2] = {0, 0};
        std::vector<double> character_delay;
        for (const DrawResult &r : run_case(c, first_draw, draws, seconds, with_standard, jobs)) {
            audio_s += r.audio_s;
            precise_s += r.precise_s;
            longest_s = std::max(longest_s, r.longest_s);
            if (r.first_delay_s >= 0.0) {
                delays.push_back(r.first_delay_s);
            }
            character_delay.insert(character_delay.end(), r.character_delay.begin(),
                                   r.character_delay.end());
            for (int k = 0; k < 2; ++k) {
                errors[k] += r.errors[k];
                printed[k] += r.printed[k];
            }
            reference += r.reference;
            fmt::print("{}", r.verbose);
        }
        if (c.keyed) {
            const std::string standard_cer =
                with_standard ? fmt::format("{:.1f}%", 100.0 * static_cast<double>(errors[0]) /
                                                           static_cast<double>(reference))
                              : "-";
            row(fmt::format("{:<44} {:>10} {:>9.1f}% {:>7.1f}s  {}", c.name, standard_cer,
                            100.0 * static_cast<double>(errors[1]) / static_cast<double>(reference),
                            median(character_delay), c.target));
        } else {
            row(fmt::format("{:<44} {:>7} ch {:>7} ch {:>8}  {}", c.name, printed[0], printed[1],
                            "", c.target));
        }
    }
    if (!real_folder.empty()) {
        for (const telmir::bench::RealRecording &recording :
             telmir::bench::real_recordings(real_folder)) {
            if (wanted("real: " + recording.name)) {
                row(real_row(recording, real_vlf, with_standard));
            }
        }
    }
    if (baseline != nullptr) {
        std::fclose(baseline);
    }
    if (audio_s > 0.0) {
        fmt::print("precise decoder: {:.0f} x real time over {:.0f} s of audio (one core), "
                   "longest block {:.1f} ms\n",
                   audio_s / std::max(precise_s, 1e-9), audio_s, 1e3 * longest_s);
    }
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        fmt::print("first text after the first mark: median {:.1f} s, 90 % within {:.1f} s\n",
                   delays[delays.size() / 2], delays[delays.size() * 9 / 10]);
    }
    return 0;
}
