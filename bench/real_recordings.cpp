#include "bench/real_recordings.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace telmir::bench {

namespace {

// What a place of the reference timeline is: a character sent, a character that matches
// anything ("#", a prosign), a stretch that may hold anything ("[...]", a segment not
// scored), or a stretch where no one sends (every character printed there is a false alarm).
enum class Kind : std::uint8_t { Char, Wild, Free, Silent };

struct Token {
    Kind kind;
    char c = 0;
};

void reference_tokens(std::string_view text, std::vector<Token> &out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (text.substr(i, 5) == "[...]") {
            out.push_back({Kind::Free});
            i += 4;
        } else if (c == '<') {
            // A prosign in angle brackets stands for one character, whatever it is.
            const std::size_t close = text.find('>', i);
            const bool prosign = close != std::string_view::npos && close > i + 1 &&
                                 std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                             text.begin() + static_cast<std::ptrdiff_t>(close),
                                             [](char ch) { return ch >= 'A' && ch <= 'Z'; });
            if (prosign) {
                out.push_back({Kind::Wild});
                i = close;
            } else {
                out.push_back({Kind::Char, c});
            }
        } else if (c == '#') {
            out.push_back({Kind::Wild});
        } else if (c != ' ') {
            out.push_back({Kind::Char, c});
        }
    }
}

// Segments in time order with the silent zones between them; segments of low confidence
// may hold anything.
std::vector<Token> timeline(const nlohmann::json &transcript) {
    std::vector<nlohmann::json> segments(transcript.at("segments").begin(),
                                         transcript.at("segments").end());
    std::stable_sort(segments.begin(), segments.end(),
                     [](const nlohmann::json &a, const nlohmann::json &b) {
                         return a.at("start_s").get<double>() < b.at("start_s").get<double>();
                     });
    std::vector<Token> tokens{{Kind::Silent}};
    for (const nlohmann::json &segment : segments) {
        const std::string confidence = segment.value("confidence", "");
        if (confidence == "high" || confidence == "medium") {
            reference_tokens(segment.at("text").get<std::string>(), tokens);
        } else {
            tokens.push_back({Kind::Free});
        }
        tokens.push_back({Kind::Silent});
    }
    return tokens;
}

// Upper case without white space; anything in angle brackets (a peer's name for an unknown
// code) is one unknown character.
std::string normalise(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            const std::size_t close = text.find('>', i);
            if (close != std::string_view::npos) {
                out += '*';
                i = close;
                continue;
            }
        }
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// The tone the segments were heard at (those of high and medium confidence, or any if none),
// their median.
double tone_of(const std::string &transcript_json) {
    const nlohmann::json transcript = nlohmann::json::parse(transcript_json);
    std::vector<double> sure;
    std::vector<double> any;
    for (const nlohmann::json &segment : transcript.at("segments")) {
        const auto tone = segment.find("tone_hz");
        if (tone == segment.end() || !tone->is_number()) {
            continue;
        }
        any.push_back(tone->get<double>());
        if (segment.value("confidence", "") != "low") {
            sure.push_back(tone->get<double>());
        }
    }
    std::vector<double> &tones = sure.empty() ? any : sure;
    if (tones.empty()) {
        return 0.0;
    }
    std::sort(tones.begin(), tones.end());
    const std::size_t n = tones.size();
    return n % 2 == 1 ? tones[n / 2] : 0.5 * (tones[n / 2 - 1] + tones[n / 2]);
}

} // namespace

std::vector<RealRecording> real_recordings(const std::filesystem::path &folder) {
    constexpr std::string_view SUFFIX = ".transcript.json";
    std::vector<RealRecording> found;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= SUFFIX.size() || !name.ends_with(SUFFIX)) {
            continue;
        }
        const std::string stem = name.substr(0, name.size() - SUFFIX.size());
        std::filesystem::path audio = folder / (stem + ".wav");
        if (!std::filesystem::exists(audio)) {
            audio = folder / (stem + ".mp3");
        }
        if (!std::filesystem::exists(audio)) {
            continue;
        }
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        found.push_back({stem, audio, text.str(), tone_of(text.str())});
    }
    std::sort(found.begin(), found.end(),
              [](const RealRecording &a, const RealRecording &b) { return a.name < b.name; });
    return found;
}

// An edit distance over the timeline: a character sent costs one if it is missed or read as
// another, a wild character nothing; a character printed costs one except inside a free
// stretch. Walked back to tell the errors inside segments from the false alarms between them,
// preferring at every place a match, then a missed character, then one printed.
RealScore score_transcript(std::string_view transcript_json, std::string_view decoded) {
    const std::vector<Token> tokens = timeline(nlohmann::json::parse(transcript_json));
    const std::string hyp = normalise(decoded);
    const std::size_t n = tokens.size();
    const std::size_t m = hyp.size();
    constexpr std::int32_t BIG = std::numeric_limits<std::int32_t>::max() / 2;
    std::vector<std::int32_t> d((n + 1) * (m + 1), BIG);
    auto at = [&d, m](std::size_t i, std::size_t j) -> std::int32_t & {
        return d[i * (m + 1) + j];
    };
    for (std::size_t j = 0; j <= m; ++j) {
        at(0, j) = static_cast<std::int32_t>(j);
    }
    for (std::size_t i = 1; i <= n; ++i) {
        const Token &t = tokens[i - 1];
        const bool reads = t.kind == Kind::Char || t.kind == Kind::Wild;
        const std::int32_t missed = t.kind == Kind::Wild ? 0 : 1;
        const std::int32_t printed = reads || t.kind == Kind::Silent ? 1 : 0;
        for (std::size_t j = 0; j <= m; ++j) {
            std::int32_t v = BIG;
            if (reads) {
                if (j > 0) {
                    const std::int32_t sub = t.kind == Kind::Wild || hyp[j - 1] == t.c ? 0 : 1;
                    v = at(i - 1, j - 1) + sub;
                }
                v = std::min(v, at(i - 1, j) + missed);
            } else {
                v = at(i - 1, j);
            }
            if (j > 0) {
                v = std::min(v, at(i, j - 1) + printed);
            }
            at(i, j) = v;
        }
    }
    RealScore score;
    std::size_t i = n;
    std::size_t j = m;
    while (i > 0) {
        const Token &t = tokens[i - 1];
        const std::int32_t cur = at(i, j);
        if (t.kind == Kind::Free || t.kind == Kind::Silent) {
            const std::int32_t printed = t.kind == Kind::Silent ? 1 : 0;
            if (j > 0 && cur == at(i, j - 1) + printed) {
                score.false_alarms += static_cast<std::size_t>(printed);
                --j;
            } else {
                --i;
            }
            continue;
        }
        const bool wild = t.kind == Kind::Wild;
        const std::int32_t cost = wild ? 0 : (j > 0 && hyp[j - 1] != t.c ? 1 : 0);
        if (j > 0 && cur == at(i - 1, j - 1) + cost) {
            score.errors += static_cast<std::size_t>(cost);
            --i;
            --j;
        } else if (cur == at(i - 1, j) + (wild ? 0 : 1)) {
            score.errors += wild ? 0 : 1;
            --i;
        } else {
            ++score.errors;
            --j;
        }
    }
    score.scored = static_cast<std::size_t>(std::count_if(
        tokens.begin(), tokens.end(), [](const Token &t) { return t.kind == Kind::Char; }));
    return score;
}

} // namespace telmir::bench
