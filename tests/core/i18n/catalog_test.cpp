/*
 * Checks the packaged translation catalogues against each other and against the texts used in the
 * program's source. A regular expression finds calls that start with a literal text, a small
 * reader decodes the literal, and the result is looked up by exact key in en and ru. The scanner
 * has a fixture test of its own, because one that found nothing would let the coverage test pass.
 * The last test builds a Language on a fresh root and reads the same text in three languages.
 */
#include "telmir/core/i18n/i18n.hpp"
#include "telmir/core/platform/paths.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TELMIR_FIXTURES);
const fs::path SOURCE_ROOT = fs::path(TELMIR_SOURCE_ROOT);

std::string read_bytes(const fs::path &path) {
    // Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string,
    // not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the C++ string literal (or adjacent literals, joined) that starts at `at`.
std::string read_literal(const std::string &code, std::size_t at) {
    std::string value;
    // Each round reads one literal, so "ab" "cd" gives abcd. Only white space may stand between
    // the parts.
    while (at < code.size() && code[at] == '"') {
        for (++at; at < code.size() && code[at] != '"'; ++at) {
            if (code[at] != '\\') {
                value += code[at];
                continue;
            }
            // Apart from n, t and r an escaped character stands for itself, so an escaped quote
            // does not end the literal.
            const char escaped = code[++at];
            value += escaped == 'n'   ? '\n'
                     : escaped == 't' ? '\t'
                     : escaped == 'r' ? '\r'
                                      : escaped;
        }
        ++at;
        while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) {
            ++at;
        }
    }
    return value;
}

// The literal source texts handed to the translation lookups and to the helpers that
// translate their first argument.
std::vector<std::string> translated_literals(const std::string &code) {
    // The word boundary lets language.text(" match but not my_text(". A call whose first argument
    // is not a literal is passed over.
    static const std::regex call(
        R"(\b(tr_text|text|tr_source|set_status|warning|question)\s*\(\s*")");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), call);
         it != std::sregex_iterator(); ++it) {
        // The match ends on the opening quote: text(" found at 10 is 6 long, so the quote is at
        // 15.
        const auto quote = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
        found.push_back(read_literal(code, quote));
    }
    return found;
}

Catalog packaged(std::string_view code) {
    return read_catalog(packaged_language_dir() / (std::string(code) + ".json"));
}

TEST(CatalogScan, FindsEveryShapeOfLookup) {
    const std::vector<std::string> expected = {
        "出力テスト",
        "入力 {db:.1f} dBFS",
        "RX / audio overrun {count}",
        "録音",
        "バージョンアップ",
        "録音を終了して\n再起動します。\n続けますか？",
        "spaced \"quoted\" \\ back\tslash",
        "弱",
        "中",
    };
    EXPECT_EQ(translated_literals(read_bytes(FIXTURES / "i18n" / "scan_sample.cpp.txt")), expected);
}

TEST(PackagedCatalogues, AreValidAndComplete) {
    const Catalog ja = packaged("ja");
    const Catalog en = packaged("en");
    const Catalog ru = packaged("ru");
    // Without this an empty ja would skip the loop, and two empty translations would pass.
    ASSERT_FALSE(ja.empty());
    for (const auto &[source, text] : ja) {
        EXPECT_EQ(text, source) << "ja keeps the source wording";
        EXPECT_TRUE(en.contains(source) && !en.at(source).empty()) << "en lacks " << source;
        EXPECT_TRUE(ru.contains(source) && !ru.at(source).empty()) << "ru lacks " << source;
    }
    // Every ja key is in en and ru by now, so equal sizes rule out extra keys there.
    EXPECT_EQ(en.size(), ja.size());
    EXPECT_EQ(ru.size(), ja.size());
}

TEST(PackagedCatalogues, CoverEveryTextTheProgramTranslates) {
    const Catalog en = packaged("en");
    const Catalog ru = packaged("ru");
    std::vector<fs::path> files = {SOURCE_ROOT / "main.cpp"};
    for (const auto &entry : fs::recursive_directory_iterator(SOURCE_ROOT / "telmir")) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".hpp")) {
            files.push_back(entry.path());
        }
    }
    // A set names a text once per file, however often that file uses it.
    std::set<std::string> missing;
    for (const auto &file : files) {
        for (const auto &source : translated_literals(read_bytes(file))) {
            if (!en.contains(source) || !ru.contains(source)) {
                missing.insert(fs::relative(file, SOURCE_ROOT).string() + ": " + source);
            }
        }
    }
    // The list is built only when the check fails.
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string list;
        for (const auto &m : missing) {
            list += "\n  " + m;
        }
        return "texts without an en or ru entry:" + list;
    }();
}

TEST(PackagedCatalogues, OutputCheckButtonReadsInEveryLanguage) {
    const test::TempDir temp("telmir-catalog");
    // The u8 literal is taken as UTF-8 whatever the system's code page.
    const fs::path root = temp.path() / u8"データ Данные";
    {
        Language language(root, "en");
        EXPECT_EQ(language.text("出力テスト"), "Test OUT");
        language.select("ru");
        EXPECT_EQ(language.text("出力テスト"), "Тест OUT");
        language.select("ja");
        EXPECT_EQ(language.text("出力テスト"), "出力テスト");
        EXPECT_EQ(language.text("入力 {db:.1f} dBFS", {{"db", -23.456}}), "入力 -23.5 dBFS");
    }
    // Every language has its file in the root, not just the one selected last.
    for (const auto &info : LANGUAGES) {
        EXPECT_TRUE(fs::is_regular_file(root / "language" / (std::string(info.code) + ".json")));
    }
}

} // namespace
} // namespace telmir
