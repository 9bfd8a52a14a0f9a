// A seeded fuzz run over user catalogues mutated from the packaged English one: whatever a
// hand-edited copy holds, the language loads, every lookup gives a text and nothing throws but
// the reader's own std::runtime_error; a broken copy only loses its own entries.
#include "telmir/core/i18n/i18n.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t SEED = 20270104;
constexpr int RUNS = 300;

// Pieces that catalogue texts and JSON make much of: braces and fields of every shape, escapes,
// bytes that are no UTF-8, a byte-order mark, deep nesting.
const std::array<std::string, 16> PIECES = {
    "{",
    "}",
    "{{",
    "}}",
    "{name}",
    "{name:>64}",
    "{db:.999f}",
    "{frequency:{width}}",
    "{count!r}",
    "{}",
    "\\u0000",
    "\\ud800",
    "\xff\xfe",
    "\xEF\xBB\xBF",
    "\", \"x\": 5",
    std::string(2000, '[') + std::string(2000, ']'),
};

std::string mutate(std::string bytes, std::mt19937 &random) {
    const int count = std::uniform_int_distribution<int>(1, 6)(random);
    for (int i = 0; i < count && !bytes.empty(); ++i) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size())(random);
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
            bytes.insert(at, PIECES[random() % PIECES.size()]);
            break;
        case 1:
            if (at < bytes.size())
                bytes[at] = static_cast<char>(random() & 0xFF);
            break;
        case 2:
            bytes.resize(at);
            break;
        default: {
            const std::size_t length = std::min<std::size_t>(random() % 200, bytes.size() - at);
            bytes.insert(at, bytes.substr(at, length));
            break;
        }
        }
    }
    return bytes;
}

void write_bytes(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(CatalogueFuzz, MutatedUserCopiesNeverStopTheProgram) {
    const fs::path packaged = packaged_language_dir();
    const std::string base = test::read_bytes(packaged / "en.json");
    ASSERT_FALSE(base.empty());
    std::vector<std::string> sources;
    for (const auto &[source, text] : read_catalog(packaged / "ja.json"))
        sources.push_back(source);
    const NamedValues values = {
        {"name", "a {b}.wav"}, {"count", 3},     {"db", -20.25},    {"frequency", 17.2},
        {"volume", 50},        {"detail", "x"},  {"rate", 0},       {"format", "AIFF"},
        {"declared", 1.5},     {"present", 0.5}, {"size", 1 << 20}, {"limit", 512},
    };
    std::mt19937 random(SEED);
    int loaded = 0;
    for (int run = 0; run < RUNS; ++run) {
        SCOPED_TRACE("seed " + std::to_string(SEED) + " run " + std::to_string(run));
        const std::string bytes = mutate(base, random);
        const test::TempDir root("telmir-catalogue-fuzz");
        fs::create_directories(root.path() / "language");
        write_bytes(root.path() / "language" / "en.json", bytes);
        try {
            read_catalog(root.path() / "language" / "en.json");
            ++loaded;
        } catch (const std::runtime_error &) {
            // refused: the reader's own kind of failure
        }
        const Language language(root.path(), "en", packaged);
        for (const std::string &source : sources) {
            EXPECT_NO_THROW(language.text(source, values)) << source;
            EXPECT_FALSE(language.text(source).empty()) << source;
        }
    }
    // The mutations must leave some copies valid, or the lookups above saw only packaged texts.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, RUNS);
}

} // namespace
} // namespace telmir
