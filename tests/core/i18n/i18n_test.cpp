#include "telmir/core/i18n/i18n.hpp"
#include "telmir/core/platform/files.hpp"
#include "tests/core/i18n/catalogue_files.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TELMIR_FIXTURES);

using TempDir = test::CatalogueRoot;
using test::read_bytes;
using test::write_bytes;
using test::write_packaged;

std::string platform_lines(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            continue;
        }
        if (text[i] == '\n') {
            out += line_separator();
        } else {
            out += text[i];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Reading one catalogue

struct PlaceholderCase {
    const char *source;
    const char *translation;
    bool valid;
};

TEST(ReadCatalog, PlaceholderNamesMustMatch) {
    const PlaceholderCase cases[] = {
        {"入力 {db:.1f} dBFS", "Input {db:.2f} dBFS", true}, // its format specification may change
        {"{frequency:.3f} kHz", "{freq:.3f} kHz", false},    // the name may not
        {"RX / audio overrun {count}", "RX / overrun {n}", false},
        {"{count}", "{count} ({count})", true}, // repetition does not matter
        {"{a} {b}", "{b} {a}", true},           // nor order
        {"{a} {b}", "{a}", false},
        {"{a}", "no field", false},
        {"{name!r}", "{name}", true}, // conversion is not part of the name
        {"{}", "{}", true},           // the empty name
        {"plain", "{}", false},
        {"{{literal}}", "{{literal}} text", true},
        {"{{x}}", "{x}", false},
        {"{{{count}}}", "{{ {count} }}", true},
        {"{x:{width}}", "{x:>{width}}", true}, // nested fields belong to their outer field
        {"{x", "{x", false},                   // unmatched single braces are malformed
        {"x}", "x}", false},
        {"{a{b}", "{a{b}", false},
        {"ok", "{x", false},
        {"ok", "}", false},
        {"", "", true},
    };
    TempDir temp;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.translation);
        const nlohmann::json doc = {{"strings", {{c.source, c.translation}}}};
        write_bytes(temp.path() / "c.json", doc.dump());
        if (c.valid) {
            const Catalog catalog = read_catalog(temp.path() / "c.json");
            EXPECT_EQ(catalog.at(c.source), c.translation);
        } else {
            try {
                read_catalog(temp.path() / "c.json");
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error &error) {
                EXPECT_STREQ(error.what(), "Language placeholders do not match");
            }
        }
    }
}

// A width or precision beyond 64 makes an entry malformed: formatting it would ask for
// gigabytes (and never show a window).
TEST(ReadCatalog, WidthsAndPrecisionsAreBounded) {
    const PlaceholderCase cases[] = {
        {"{frequency:.3f} kHz", "{frequency:>2000000000.3f} kHz", false},
        {"{frequency:.3f} kHz", "{frequency:.2000000000f} kHz", false},
        {"{frequency:.3f} kHz", "{frequency:99999999999999999999999.3f} kHz", false},
        {"{frequency:>2000000000.3f} kHz", "{frequency:.3f} kHz", false}, // the key as well
        {"{count}", "{count:65}", false},
        {"{count}", "{count:065}", false},
        {"{db:.1f}", "{db:.65f}", false},
        {"{db:.1f}", "{db:*^64.64f}", true}, // the bound itself
        {"{count}", "{count:0>64}", true},
        {"{count}", "{count:9>5}", true}, // a digit as fill character
        {"{count}", "{count:0000000000064}", true},
        {"{x:{width}}", "{x:>{width}}", true}, // a width taken from a value is the formatter's
    };
    TempDir temp;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.translation);
        const nlohmann::json doc = {{"strings", {{c.source, c.translation}}}};
        write_bytes(temp.path() / "c.json", doc.dump());
        if (c.valid) {
            EXPECT_EQ(read_catalog(temp.path() / "c.json").at(c.source), c.translation);
        } else {
            try {
                read_catalog(temp.path() / "c.json");
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error &error) {
                EXPECT_STREQ(error.what(), "Language placeholders do not match");
            }
        }
    }
    write_bytes(temp.path() / "c.json", R"({"strings": {"入力 {db:.1f} dBFS": "In {db:>64.1f}"}})");
    const Catalog widest = read_catalog(temp.path() / "c.json");
    EXPECT_EQ(format_named(widest.at("入力 {db:.1f} dBFS"), {{"db", -3.0}}),
              "In " + std::string(60, ' ') + "-3.0");
}

TEST(ReadCatalog, StructureErrors) {
    const std::pair<const char *, const char *> invalid[] = {
        {"[]", "Invalid language catalogue"},
        {"{}", "Invalid language catalogue"},
        {R"({"text": {}})", "Invalid language catalogue"},
        {R"({"strings": []})", "Invalid language catalogue"},
        {R"({"strings": "x"})", "Invalid language catalogue"},
        {R"({"strings": {"a": 1}})", "Invalid language catalogue"},
        {R"({"strings": {"a": "b", "c": null}})", "Invalid language catalogue"},
        {R"({"strings": {"a": {"b": "c"}}})", "Invalid language catalogue"},
    };
    TempDir temp;
    const fs::path file = temp.path() / "c.json";
    for (const auto &[bytes, message] : invalid) {
        write_bytes(file, bytes);
        try {
            read_catalog(file);
            ADD_FAILURE() << bytes << " accepted";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), message) << bytes;
        }
    }
    // File and JSON errors keep their own texts; all of them are errors.
    for (const std::string &bytes :
         {std::string("{\"strings\": {"), std::string("{\"strings\": {\"a\": \"\xff\"}}"),
          std::string("{\"strings\": {}}\0{", 17), std::string("")}) {
        write_bytes(file, bytes);
        EXPECT_THROW(read_catalog(file), std::runtime_error) << bytes;
    }
    EXPECT_THROW(read_catalog(temp.path() / "missing.json"), std::runtime_error);
    EXPECT_THROW(read_catalog(temp.path()), std::runtime_error); // a folder

    write_bytes(file, "\xEF\xBB\xBF{\"strings\": {\"閉じる\": \"Close\"}}");
    EXPECT_EQ(read_catalog(file).at("閉じる"), "Close"); // a byte-order mark is accepted
}

// ---------------------------------------------------------------------------------------
// Building a Language

TEST(Language, FirstStartCopiesThePackagedCatalogues) {
    TempDir packaged;
    TempDir root;
    write_packaged(packaged.path());
    const Language language(root.path(), "ru", packaged.path());
    for (const char *name : {"ja.json", "en.json", "ru.json"}) {
        EXPECT_EQ(read_bytes(root.path() / "language" / name),
                  platform_lines(read_bytes(packaged.path() / name)))
            << name;
    }
    EXPECT_EQ(language.code(), "ru");
    EXPECT_EQ(language.text("出力テスト"), "Тест OUT");
    EXPECT_EQ(language.catalogues().at("en").at("閉じる"), "Close");
}

TEST(Language, UserEntriesOverrideAndExtendThePackagedOnes) {
    TempDir packaged;
    TempDir root;
    write_packaged(packaged.path());
    const std::string user = "\xEF\xBB\xBF{\"strings\": {\"閉じる\": \"Close window\", "
                             "\"準備中\": \"Standing by\"}}";
    write_bytes(root.path() / "language" / "en.json", user);

    Language language(root.path(), "en", packaged.path());
    EXPECT_EQ(language.text("閉じる"), "Close window");                // changed
    EXPECT_EQ(language.text("準備中"), "Standing by");                 // added
    EXPECT_EQ(language.text("出力テスト"), "Test OUT");                // packaged
    EXPECT_EQ(read_bytes(root.path() / "language" / "en.json"), user); // never rewritten
    language.select("ru");
    EXPECT_EQ(language.text("閉じる"), "Закрыть"); // other languages untouched
}

TEST(Language, BrokenUserCopiesAreIgnoredWhole) {
    const std::string broken[] = {
        // one good change, one renamed placeholder: neither is used
        R"({"strings": {"閉じる": "Fermer", "RX / audio overrun {count}": "RX {n}"}})",
        R"({"strings": {"閉じる": "Fermer", "x": "{"}})",
        R"({"strings": {"閉じる": "Fermer", "{frequency:.3f} kHz": "{frequency:>2000000000.3f}"}})",
        R"({"strings": {"閉じる": 5}})",
        R"({"strings": ["閉じる"]})",
        R"({"閉じる": "Fermer"})",
        "{\"strings\": {\"閉じる\": \"Ferm\xe9\"}}",
        "not json",
        "",
    };
    TempDir packaged;
    write_packaged(packaged.path());
    for (const std::string &user : broken) {
        SCOPED_TRACE(user);
        TempDir root;
        write_bytes(root.path() / "language" / "en.json", user);
        const Language language(root.path(), "en", packaged.path());
        EXPECT_EQ(language.text("閉じる"), "Close");
        EXPECT_EQ(language.text("RX / audio overrun {count}", {{"count", 3}}),
                  "RX / audio overrun 3");
        EXPECT_EQ(read_bytes(root.path() / "language" / "en.json"), user); // left as it was
    }
}

// The packaged layout: the executable's folder holds the user's copies in `language` and the
// program's own catalogues in `resources/language`. A typo in a user copy then only loses that
// copy; were the two folders one, the same typo would break the packaged catalogue and stop
// the program.
TEST(Language, PackagedLayoutKeepsABrokenUserCopyFromStoppingTheProgram) {
    const std::string broken[] = {
        R"({"strings": {"閉じる": "Fermer", "RX / audio overrun {count}": "RX {n}"}})",
        R"({"strings": {"閉じる": "Fermer", "x": "{"}})",
        R"({"strings": {"閉じる": "Fermer",})",
    };
    for (const std::string &user : broken) {
        SCOPED_TRACE(user);
        TempDir folder;
        const fs::path packaged = folder.path() / "resources" / "language";
        write_packaged(packaged);
        write_bytes(folder.path() / "language" / "en.json", user);
        const Language language(folder.path(), "en", packaged);
        EXPECT_EQ(language.text("閉じる"), "Close");
        EXPECT_EQ(read_bytes(folder.path() / "language" / "en.json"), user);

        // The same typo where the two folders are one.
        write_packaged(folder.path() / "language");
        write_bytes(folder.path() / "language" / "en.json", user);
        EXPECT_THROW(Language(folder.path(), "en", folder.path() / "language"), std::runtime_error);
    }
    // A deleted user copy comes back from the packaged one.
    TempDir folder;
    const fs::path packaged = folder.path() / "resources" / "language";
    write_packaged(packaged);
    const Language first(folder.path(), "en", packaged);
    fs::remove(folder.path() / "language" / "en.json");
    EXPECT_EQ(Language(folder.path(), "en", packaged).text("閉じる"), "Close");
    EXPECT_TRUE(fs::exists(folder.path() / "language" / "en.json"));
}

// A user copy of many megabytes is ignored at once: start-up never reads it whole.
TEST(Language, HugeUserCopiesAreIgnoredAtOnce) {
    TempDir packaged;
    write_packaged(packaged.path());
    TempDir root;
    write_bytes(root.path() / "language" / "en.json",
                R"({"strings": {"閉じる": ")" + std::string(5 << 20, 'x') + R"("}})");
    const Language language(root.path(), "en", packaged.path());
    EXPECT_EQ(language.text("閉じる"), "Close");
}

TEST(Language, BrokenPackagedCatalogueIsAnError) {
    TempDir root;
    {
        TempDir packaged;
        write_packaged(packaged.path());
        write_bytes(packaged.path() / "en.json", R"({"strings": {"{count}": "{n}"}})");
        // A good user copy does not make up for it.
        write_bytes(root.path() / "language" / "en.json", R"({"strings": {}})");
        try {
            Language language(root.path(), "ja", packaged.path());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "Language placeholders do not match");
        }
    }
    {
        TempDir packaged;
        write_packaged(packaged.path());
        fs::remove(packaged.path() / "ru.json");
        EXPECT_THROW(Language(root.path(), "ja", packaged.path()), std::runtime_error);
    }
}

TEST(Language, UnknownCodesSelectJapanese) {
    TempDir packaged;
    TempDir root;
    write_packaged(packaged.path());
    Language language(root.path(), "de", packaged.path());
    EXPECT_EQ(language.code(), "ja");
    for (const auto &[code, expected] : std::vector<std::pair<const char *, const char *>>{
             {"en", "en"}, {"ru", "ru"}, {"EN", "ja"}, {"", "ja"}, {"ja", "ja"}}) {
        language.select("ru");
        language.select(code);
        EXPECT_EQ(language.code(), expected) << code;
    }
}

// ---------------------------------------------------------------------------------------
// Looking up and formatting texts

// Expected texts from Python's str.format (tests/fixtures/scripts/make_format_cases.py).
TEST(LanguageText, NamedFieldsAreFilledLikePythonDoes) {
    std::ifstream in(FIXTURES / "i18n" / "format_cases.json");
    const auto cases = nlohmann::json::parse(in);
    ASSERT_GT(cases.size(), 10U);
    for (const auto &c : cases) {
        const std::string text = c[0];
        NamedValues values;
        for (const auto &[name, value] : c[1].items()) {
            if (value.is_number_integer()) {
                values.push_back({name, value.get<std::int64_t>()});
            } else if (value.is_number_float()) {
                values.push_back({name, value.get<double>()});
            } else {
                values.push_back({name, value.get<std::string>()});
            }
        }
        EXPECT_EQ(format_named(text, values), c[2].get<std::string>()) << text;
    }
}

TEST(LanguageText, LookupAndFallbacks) {
    TempDir packaged;
    TempDir root;
    write_packaged(packaged.path());
    // User translations whose specifications do not fit the values given by the program.
    write_bytes(root.path() / "language" / "en.json",
                R"({"strings": {"[WAV再解析: {name}]": "[WAV: {name:.1f}]",
                                "RX / audio overrun {count}": "RX overrun {count!r}"}})");
    Language language(root.path(), "en", packaged.path());

    // Without values a text comes back unchanged, braces and all.
    EXPECT_EQ(language.text("{{x}} {count} {"), "{{x}} {count} {");
    EXPECT_EQ(language.text("[WAV再解析: {name}]"), "[WAV: {name:.1f}]");
    EXPECT_EQ(language.text("[WAV再解析: {name}]", {}), "[WAV: {name:.1f}]");
    // A text no catalogue knows is still formatted.
    EXPECT_EQ(language.text("入力 {db:.1f} dBFS", {{"db", -23.456}}), "入力 -23.5 dBFS");
    EXPECT_EQ(language.text("入力 {db:.1f} dBFS", {{"db", -23.456F}}), "入力 -23.5 dBFS");
    // A translation that does not fit falls back to the source text.
    EXPECT_EQ(language.text("[WAV再解析: {name}]", {{"name", "a.wav"}}), "[WAV再解析: a.wav]");
    EXPECT_EQ(language.text("RX / audio overrun {count}", {{"count", std::size_t{2}}}),
              "RX / audio overrun 2");
    // Values the text does not fit at all: no exception, the text unformatted.
    EXPECT_EQ(language.text("閉じる {missing}", {{"other", 1}}), "閉じる {missing}");
    EXPECT_THROW(format_named("{missing}", {{"other", 1}}), std::runtime_error);
    EXPECT_THROW(format_named("{x", {{"x", 1}}), std::runtime_error);
}

// Russian writes fractions with a decimal comma; the field's format applies as given,
// to fractions and to whole numbers shown as fractions, and nothing else changes.
TEST(LanguageText, FractionsTakeTheLanguagesDecimalSeparator) {
    TempDir packaged;
    TempDir root;
    write_packaged(packaged.path());
    Language language(root.path(), "ru", packaged.path());
    const std::vector<std::tuple<std::string, NamedValues, std::string>> cases = {
        {"{f:.3f} kHz", {{"f", 17.2}}, "17,200 kHz"},
        {"{db:.1f} dB", {{"db", -3.25}}, "-3,2 dB"},
        {"{db:+.1f}", {{"db", 0.45}}, "+0,5"},
        {"{db:.1f}", {{"db", std::int64_t{12}}}, "12,0"},
        {"{count} / {name}", {{"count", 1500}, {"name", "a.b.wav"}}, "1500 / a.b.wav"},
        {"{x:>8.2f}|", {{"x", 3.14159}}, "    3,14|"},
    };
    for (const auto &[text, values, ru] : cases) {
        EXPECT_EQ(language.text(text, values), ru) << text;
        language.select("en");
        EXPECT_EQ(language.text(text, values), format_named(text, values)) << text;
        language.select("ru");
    }
    EXPECT_EQ(decimal_point("ru"), ',');
    EXPECT_EQ(decimal_point("ja"), '.');
}

} // namespace
} // namespace telmir
