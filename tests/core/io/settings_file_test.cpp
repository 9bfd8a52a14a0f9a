// The settings file: written to the byte as Python's serialiser writes it, read back whole,
// and never a reason for the program to stop.
#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/io/settings_json.hpp"
#include "telmir/core/io/storage.hpp"
#include "tests/core/io/settings_file_cases.hpp"
#include "tests/support/settings_printer.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

// Drives the settings file through its public calls: save_settings writes a map,
// read_settings_file and load_settings bring it back, and keep_damaged_settings moves an unusable
// file out of the way. The expected bytes come from the fixtures, whose folder the build passes in
// as TELMIR_FIXTURES, or from texts built inside a test. Work on the disk happens under a
// temporary root. A test that places its own settings.json calls folders() first, while one that
// begins with save_settings leaves the making of config to the save.
const fs::path FIXTURES = fs::path(TELMIR_FIXTURES);

using TempRoot = test::SettingsRoot;
using test::read_bytes;

void write_bytes(const fs::path &path, std::string_view bytes) {
    test::write_new_bytes(path, bytes);
}

// The fixtures hold '\n'; the program writes the platform's line separator.
std::string platform_text(const std::string &text) {
    return platform_lines(text);
}

// Pairs a map with the file it must be written as: fixture is a name inside the fixtures' settings
// folder, and build makes a fresh map on each call.
struct SettingsCase {
    const char *fixture;
    std::function<Settings()> build;
};

// The same maps as tests/fixtures/scripts/make_settings_fixtures.py, built member by member.
std::vector<SettingsCase> settings_cases() {
    return {
        {"language_ru.json",
         [] {
             return Settings{{"language", "ru"}};
         }},
        {"empty.json", [] { return Settings(); }},
        {"all_keys.json",
         [] {
             // The order of these assignments is part of the expected bytes, since members are
             // written in the order their keys enter. So is the type of each literal: 17200.0 is
             // written with its fraction, 220 without one.
             Settings s = Settings();
             s["mute"] = false;
             s["mute_default_off_applied"] = true;
             s["carrier"] = 17200.0;
             s["bandwidth"] = 220;
             s["nr"] = 0;
             s["input"] = nullptr;
             s["output"] = 3;
             s["channel"] = 1;
             s["tone"] = 700;
             s["language"] = "ja";
             s["gain"] = 100;
             s["volume"] = 50;
             s["auto"] = true;
             s["wpm"] = 12;
             return s;
         }},
        {"text_values.json",
         [] {
             Settings s = Settings();
             s["language"] = "ru";
             s["note"] = "受信メモ：SAQ 17.2 kHz";
             s["comment"] = "Приём на частоте 17,2 кГц";
             s["symbols"] = "quote \" backslash \\ slash / tab \t newline \n cr \r";
             // The length 4 is needed because the text begins with a NUL; without it the string
             // would end there and come out empty.
             s["controls"] = std::string("\0\x01\x1f\x7f", 4);
             // This character lies above U+FFFF, so it takes four bytes in UTF-8 and would need a
             // surrogate pair as an escape.
             s["astral"] = "\U0001F4FB";
             return s;
         }},
        {"numbers.json",
         [] {
             Settings s = Settings();
             s["carrier"] = 17380.0;
             s["low"] = 16500.0;
             s["high"] = 17900.0;
             s["half"] = 17200.5;
             s["tenth"] = 0.1;
             s["small"] = 1e-05;
             s["large"] = 1e+16;
             s["negative_zero"] = -0.0;
             s["integer"] = -42;
             // This is 2^53 + 1, which no double holds: a detour through double would write
             // 9007199254740992.
             s["big_integer"] = std::int64_t{9007199254740993};
             return s;
         }},
    };
}

TEST(SettingsFile, WritesWhatPythonsSerialiserWrites) {
    for (const auto &c : settings_cases()) {
        SCOPED_TRACE(c.fixture);
        TempRoot temp;
        const Settings settings = c.build();
        save_settings(settings, temp.path());
        const std::string expected = platform_text(read_bytes(FIXTURES / "settings" / c.fixture));
        EXPECT_EQ(read_bytes(temp.path() / "config" / "settings.json"), expected);
        // A save goes through settings.tmp, so a leftover one would mean that it never took the
        // place of settings.json.
        EXPECT_FALSE(fs::exists(temp.path() / "config" / "settings.tmp"));
        // Reading the file back gives the same map, members in the same order.
        EXPECT_EQ(load_settings(temp.path()), settings);
    }
}

TEST(SettingsFile, KeysTheProgramDoesNotKnowKeepTheirPlace) {
    TempRoot temp;
    folders(temp.path());
    fs::copy_file(FIXTURES / "settings" / "unknown_keys.in.json",
                  temp.path() / "config" / "settings.json");
    // Assigning to a key that is present keeps its place, and a new key goes to the end, so the
    // expected fixture settles both the values and the positions after these three changes.
    Settings settings = load_settings(temp.path());
    settings["tone"] = 800;
    settings["carrier"] = 17380.0;
    settings["volume"] = 75;
    save_settings(settings, temp.path());
    EXPECT_EQ(read_bytes(temp.path() / "config" / "settings.json"),
              platform_text(read_bytes(FIXTURES / "settings" / "unknown_keys.json")));
}

TEST(SettingsFile, InvalidUtf8HeldByTheProgramIsWrittenAsReplacementCharacters) {
    // As Python writes b"r\xffu".decode("utf-8", "replace"): the save must not fail.
    EXPECT_EQ(settings_text(Settings{{"name", "r\xffu"}}),
              platform_text("{\n  \"name\": \"r\xEF\xBF\xBDu\"\n}"));
}

TEST(SettingsFile, DamagedFilesLoadAsAnEmptyMapAndAreKeptAside) {
    // The brackets balance, so this text of 200007 bytes breaks no rule of the grammar. It is
    // refused for its depth alone, and a reader that recursed once per bracket without a limit
    // could run out of stack here.
    std::string deep = "{\"a\": ";
    deep.append(100000, '[');
    deep.append(100000, ']');
    deep += "}";
    // The two texts with NULs give their length, 19 and 18 bytes, because a plain literal would
    // stop at the first NUL. In the UTF-16 one the digit 1 is spelt \x31, since \0 followed by a
    // plain 1 would be read as the one octal escape \01.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"empty file", ""},
        {"only blanks", " \n\t"},
        {"truncated", "{\"language\": \"ru\""},
        {"not JSON", "language = ru"},
        {"trailing text", "{\"language\": \"ru\"} x"},
        {"comment", "{\"language\": \"ru\" // ru\n}"},
        {"invalid UTF-8 in a string", "{\"language\": \"r\xff\"}"},
        {"overlong UTF-8", "{\"language\": \"\xc0\xaf\"}"},
        {"encoded surrogate", "{\"language\": \"\xed\xa0\x80\"}"},
        {"lone surrogate escape", "{\"language\": \"\\ud800\"}"},
        {"byte-order mark", "\xEF\xBB\xBF{\"language\": \"ru\"}"},
        {"top-level array", "[{\"language\": \"ru\"}]"},
        {"top-level string", "\"ru\""},
        {"top-level null", "null"},
        {"top-level number", "17200.0"},
        {"NUL byte", std::string("{\"language\": \"ru\"}\0", 19)},
        {"deep nesting", deep},
        {"trailing comma", "{\"language\": \"ru\",}"},
        {"UTF-16", std::string("\xFF\xFE{\0\"\0a\0\"\0:\0 \0\x31\0}\0", 18)},
        {"NaN", "{\"carrier\": NaN}"},
    };
    TempRoot temp;
    folders(temp.path());
    const fs::path file = temp.path() / "config" / "settings.json";
    const fs::path kept = temp.path() / "config" / "settings.json.damaged";
    // This must come before the loop, while no settings.json exists yet: missing and damaged both
    // give an empty map, and only the flag tells them apart.
    const LoadedSettings missing = read_settings_file(temp.path());
    EXPECT_TRUE(missing.settings.empty() && !missing.damaged) << "a missing file is not damaged";
    // With an older copy in place, even the first case has to replace something; later cases find
    // the copy of the case before.
    write_bytes(kept, "an older copy");
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        write_bytes(file, bytes);
        // Reading only reports the damage and leaves the file where it is; the move is the
        // separate call below.
        const LoadedSettings loaded = read_settings_file(temp.path());
        EXPECT_TRUE(loaded.settings.empty());
        EXPECT_TRUE(loaded.damaged);
        // Kept aside byte for byte, replacing the previous copy, out of the next save's way.
        EXPECT_EQ(keep_damaged_settings(temp.path()), kept);
        EXPECT_EQ(read_bytes(kept), bytes);
        EXPECT_FALSE(fs::exists(file));
    }
}

// A number beyond the double range is valid JSON: only its own key falls back (as an infinity
// or zero, which the key's rules then refuse or clamp), and the file comes back unchanged,
// digits and all.
TEST(SettingsFile, NumbersBeyondTheDoubleRangeLoseNothing) {
    // The text in json goes into the file twice, as the value of carrier and inside an array, so
    // its digits must survive at the top level and when nested.
    struct Case {
        const char *json;
        double value; // as the program reads it
    };
    // An integer of 401 digits overflows a double (largest about 1.8e308) without any exponent.
    // The string must outlive the cases, which hold only its c_str().
    const std::string nines(401, '9');
    const double inf = std::numeric_limits<double>::infinity();
    // Some of these fit a double but are not spelt as the program would write them: 1.0E+05 and
    // 17200.50 must come back in just this form, not as 100000.0 and 17200.5.
    const std::vector<Case> cases = {
        {"1e400", inf},
        {"-1e400", -inf},
        {"1E+400", inf},
        {"1e-400", 0.0},
        {nines.c_str(), inf},
        {"123456789012345678901234567890", 1.2345678901234568e+29},
        {"-18446744073709551616", -18446744073709551616.0},
        {"1.0E+05", 1e5},
        {"-0", -0.0},
        {"17200.50", 17200.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        TempRoot temp;
        folders(temp.path());
        // The layout, with two spaces for each level and one array item to a line, is the writer's
        // own, so any difference after the save lies in the values.
        const std::string text = std::string("{\n  \"language\": \"ru\",\n  \"carrier\": ") +
                                 c.json + ",\n  \"zz_custom\": [\n    " + c.json + "\n  ]\n}";
        write_bytes(temp.path() / "config" / "settings.json", text);
        const LoadedSettings loaded = read_settings_file(temp.path());
        EXPECT_FALSE(loaded.damaged);
        ASSERT_EQ(loaded.settings.size(), 3u);
        EXPECT_EQ(loaded.settings.at("language"), "ru");
        EXPECT_EQ(loaded.settings.at("carrier").as_double(), c.value);
        // Needed beside the comparison above because -0.0 equals 0.0: without it, the case "-0"
        // would pass even if the sign were lost.
        EXPECT_EQ(std::signbit(loaded.settings.at("carrier").as_double()), std::signbit(c.value));
        save_settings(loaded.settings, temp.path());
        EXPECT_EQ(read_bytes(temp.path() / "config" / "settings.json"), platform_text(text));
    }
}

// Whatever sits at config/settings.json, loading returns at once: what is not a regular file
// of reasonable size is damaged, and is moved aside as it is.
TEST(SettingsFile, SpecialFilesAreDamagedAndNeverHoldUpLoading) {
    // The same check serves the FIFOs and links of the POSIX tests, which bring their own list of
    // cases.
    for (const test::SpecialSettingsFile &c : test::shared_special_settings_files())
        test::expect_special_settings_file(c);
}

// A file of many keys is read whole and in order (its speed is measured in
// bench/storage.cpp), and written back as it was.
TEST(SettingsFile, ManyKeysLoadInOrderAndComeBackUnchanged) {
    constexpr int COUNT = 200000;
    std::string text = "{";
    // Builds the text exactly as the writer lays it out: the first member follows a bare line
    // break, each later one a comma and a line break, as in "k0": 0, then "k1": 1.
    for (int i = 0; i < COUNT; ++i)
        text += (i == 0 ? "\n  \"k" : ",\n  \"k") + std::to_string(i) + "\": " + std::to_string(i);
    text += "\n}";
    TempRoot temp;
    folders(temp.path());
    write_bytes(temp.path() / "config" / "settings.json", text);
    const LoadedSettings loaded = read_settings_file(temp.path());
    // These two checks stop the test on failure, because begin() and prev(end()) below must not be
    // used on an empty map.
    ASSERT_FALSE(loaded.damaged);
    ASSERT_EQ(loaded.settings.size(), static_cast<std::size_t>(COUNT));
    EXPECT_EQ(loaded.settings.begin()->key, "k0");
    // The last key is COUNT - 1 written out, so a change of COUNT has to be made here too.
    EXPECT_EQ(std::prev(loaded.settings.end())->key, "k199999");
    EXPECT_EQ(loaded.settings.at("k123456"), 123456);
    save_settings(loaded.settings, temp.path());
    EXPECT_EQ(read_bytes(temp.path() / "config" / "settings.json"), platform_text(text));
}

// Mutated settings files must never throw, and whatever loads must write back and read
// again unchanged.
TEST(SettingsFile, FuzzedFilesNeverStopTheProgram) {
    TempRoot temp;
    folders(temp.path());
    const fs::path file = temp.path() / "config" / "settings.json";
    const std::vector<std::string> seeds = {
        read_bytes(FIXTURES / "settings" / "all_keys.json"),
        read_bytes(FIXTURES / "settings" / "text_values.json"),
        read_bytes(FIXTURES / "settings" / "unknown_keys.json"),
    };
    const std::string tokens[] = {
        "{",     "}", "[",    "]",        "\"",           ":", ",", "\\", "\\u", "null",
        "1e999", "-", "\xff", "\xe3\x81", "\xEF\xBB\xBF", "\n"};
    // The seed is fixed and the numbers are reduced with % instead of a standard distribution,
    // whose results differ between libraries, so a failing round can be repeated.
    std::mt19937 random(17200);
    int loaded_non_empty = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = seeds[random() % std::size(seeds)];
        const int edits = 1 + static_cast<int>(random() % 4);
        // An edit can leave nothing, for instance a cut at position 0; stopping then keeps the
        // remainder by bytes.size() below from dividing by zero.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 5) {
            case 0:
                bytes[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                bytes.insert(at, tokens[random() % std::size(tokens)]);
                break;
            case 2:
                // Removes one to eight bytes, or fewer near the end, where erase stops at the last
                // byte.
                bytes.erase(at, 1 + random() % 8);
                break;
            case 3:
                bytes.insert(at, bytes.substr(at, random() % 16));
                break;
            default:
                // Cuts the text off at the chosen position, as an interrupted write would; at is
                // below the size, so at least one byte goes.
                bytes.resize(at);
                break;
            }
        }
        write_bytes(file, bytes);
        LoadedSettings loaded;
        ASSERT_NO_THROW(loaded = read_settings_file(temp.path())) << bytes;
        // Damaged implies empty: no half-read map may come with the flag set. An empty map without
        // the flag is allowed, as {} is a valid file.
        ASSERT_TRUE(!loaded.damaged || loaded.settings.empty()) << bytes;
        loaded_non_empty += loaded.settings.empty() ? 0 : 1;
        // parse_settings returns an optional, so a written text that no longer parses fails here
        // as well. For a damaged file this compares two empty maps.
        ASSERT_EQ(parse_settings(settings_text(loaded.settings)), loaded.settings) << bytes;
    }
    // Sanity of the mutations themselves: some files stay readable, most do not.
    EXPECT_GT(loaded_non_empty, 0);
}

TEST(SettingsFile, FailedSaveRaisesAnErrorAndKeepsWhatWasThere) {
    TempRoot temp;
    // A plain file takes the name of the folder, so the save can neither create config nor write
    // inside it.
    write_bytes(temp.path() / "config", "not a folder");
    // Filesystem exceptions derive from std::runtime_error too, so this accepts them as well; the
    // system's exact texts are checked in the tests for each platform.
    EXPECT_THROW(save_settings(Settings(), temp.path()), std::runtime_error);
    EXPECT_EQ(read_bytes(temp.path() / "config"), "not a folder");
}

} // namespace
} // namespace telmir
