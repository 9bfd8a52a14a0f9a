// The table of settings keys: the JSON each key writes, and what every hand-edited form of a
// value reads as.
#include "telmir/core/io/settings_table.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "telmir/core/io/settings_file.hpp"
#include "telmir/core/io/settings_json.hpp"
#include "telmir/core/io/storage.hpp"
#include "tests/support/settings_printer.hpp"
#include "tests/support/test_files.hpp"

namespace telmir {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TELMIR_FIXTURES) / "settings";

// A map holding `json` under `key`, or nothing for "absent".
Settings holding(std::string_view key, const std::string &json) {
    // "absent" without quotes is not JSON, so it cannot be confused with a value under test; a
    // text of that spelling would arrive with its own quotes.
    if (json == "absent")
        return {};
    // The value is pasted in as raw JSON, so a text brings its own quotes: `500` gives {"tone":
    // 500}, while `"500"` gives {"tone": "500"}.
    return parse_settings("{\"" + std::string(key) + "\": " + json + "}").value();
}

// The fixtures were written by Python's json module
// (tests/fixtures/scripts/make_settings_fixtures.py).
std::string python_bytes(const char *fixture) {
    return platform_lines(test::read_bytes(FIXTURES / fixture));
}

TEST(SettingsTable, KeysWriteTheJsonTypesPythonWrites) {
    Settings cfg;
    store(cfg, keys::MUTE, false);
    // A mark is stored without a value, since being set is all it can say.
    store(cfg, keys::MUTE_DEFAULT_OFF_APPLIED);
    store(cfg, keys::CARRIER, 17200.0);
    store(cfg, keys::BANDWIDTH, 220);
    store(cfg, keys::NR, 0);
    store(cfg, keys::INPUT, std::nullopt);
    store(cfg, keys::OUTPUT, 3);
    store(cfg, keys::CHANNEL, 1);
    store(cfg, keys::TONE, 700);
    store(cfg, keys::LANGUAGE, "ja");
    store(cfg, keys::GAIN, 100);
    store(cfg, keys::VOLUME, 50);
    store(cfg, keys::AUTO, true);
    store(cfg, keys::WPM, 12);
    // Comparing whole texts covers the order of the keys, the spacing and the form of the numbers,
    // not just the values.
    EXPECT_EQ(settings_text(cfg), python_bytes("all_keys.json"));
}

TEST(SettingsTable, StoringKeepsOtherKeysAndTheirPlaces) {
    Settings cfg = parse_settings(test::read_bytes(FIXTURES / "unknown_keys.in.json")).value();
    store(cfg, keys::TONE, 800);
    store(cfg, keys::CARRIER, 17380.0);
    store(cfg, keys::VOLUME, 75);
    EXPECT_EQ(settings_text(cfg), python_bytes("unknown_keys.json"));
}

TEST(SettingsTable, NullAndOtherTypesReadAsTheDefault) {
    // Each row puts one JSON value under seven keys and lists what each key makes of it. For `0`,
    // tone is a number and is raised to its lower limit of 400, bandwidth falls back to 220
    // because 0 is not a choice, waterfall keeps its default because a number is not a boolean,
    // and the device is 0.
    struct Case {
        const char *json;
        int tone;            // an integer key (default 700)
        int bandwidth;       // a choice (default 220)
        bool waterfall;      // a boolean (default true)
        const char *decoder; // a text (default "precise")
        std::optional<int> device;
        // Booleans count as numbers here, though not for tone: `true` reads as 1.0 while tone
        // stays at 700. A numeric text is read as well, so `"500"` gives 500.0.
        double carrier; // a frequency (default 17200)
        // Read by whether the value is empty or zero, not by its type: null, false, 0, "", [] and
        // {} give false, while `[500]` and `"standard"` give true.
        bool mark;
    };
    const Case cases[] = {
        {"absent", 700, 220, true, "precise", std::nullopt, 17200.0, false},
        {"null", 700, 220, true, "precise", std::nullopt, 17200.0, false},
        {"false", 700, 220, false, "precise", std::nullopt, 0.0, false},
        {"true", 700, 220, true, "precise", std::nullopt, 1.0, true},
        {"0", 400, 220, true, "precise", 0, 0.0, false},
        {"2", 400, 220, true, "precise", 2, 2.0, true},
        {"500", 500, 500, true, "precise", 500, 500.0, true},
        {"\"\"", 700, 220, true, "", std::nullopt, 17200.0, false},
        {"\"500\"", 700, 220, true, "500", std::nullopt, 500.0, true},
        {"\"standard\"", 700, 220, true, "standard", std::nullopt, 17200.0, true},
        {"[]", 700, 220, true, "precise", std::nullopt, 17200.0, false},
        {"[500]", 700, 220, true, "precise", std::nullopt, 17200.0, true},
        {"{}", 700, 220, true, "precise", std::nullopt, 17200.0, false},
        {"{\"a\": 1}", 700, 220, true, "precise", std::nullopt, 17200.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(stored(holding("tone", c.json), keys::TONE), c.tone);
        EXPECT_EQ(stored(holding("bandwidth", c.json), keys::BANDWIDTH), c.bandwidth);
        EXPECT_EQ(stored(holding("waterfall", c.json), keys::WATERFALL), c.waterfall);
        EXPECT_EQ(stored(holding("decoder", c.json), keys::DECODER), c.decoder);
        EXPECT_EQ(stored(holding("input", c.json), keys::INPUT), c.device);
        EXPECT_EQ(stored(holding("carrier", c.json), keys::CARRIER), c.carrier);
        EXPECT_EQ(
            stored(holding("mute_default_off_applied", c.json), keys::MUTE_DEFAULT_OFF_APPLIED),
            c.mark);
    }
}

TEST(SettingsTable, WholeNumbersAreTruncatedSaturatedAndLimitedWhereTheKeySaysSo) {
    constexpr int MOST = std::numeric_limits<int>::max();
    constexpr int LEAST = std::numeric_limits<int>::min();
    struct Case {
        const char *json;
        // The fraction is dropped and an oversized number saturated before the limits apply: 650.7
        // gives 650, -0.5 becomes 0 and then 400, and 1e400 ends at 1000.
        int tone;    // limited to 400..1000
        // Same truncation and saturation as tone but no limits on reading, so 5000 stays 5000 and
        // 1e400 becomes the largest int.
        int channel; // kept beyond 0..1
        // Stricter than the other two: a number with a fraction, or one outside int, names no
        // device instead of being bent into one. The spelling does not matter, so 8.5e2 is the
        // whole number 850.
        std::optional<int> device;
    };
    const Case cases[] = {
        {"650.7", 650, 650, std::nullopt},
        {"1.9", 400, 1, std::nullopt},
        {"-0.5", 400, 0, std::nullopt},
        {"-1", 400, -1, -1},
        {"5000", 1000, 5000, 5000},
        {"8.5e2", 850, 850, 850},
        {"1e400", 1000, MOST, std::nullopt},
        {"-1e400", 400, LEAST, std::nullopt},
        {"123456789012345678901234567890", 1000, MOST, std::nullopt},
        {"-4294967296", 400, LEAST, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(stored(holding("tone", c.json), keys::TONE), c.tone);
        EXPECT_EQ(stored(holding("channel", c.json), keys::CHANNEL), c.channel);
        EXPECT_EQ(stored(holding("output", c.json), keys::OUTPUT), c.device);
    }
    // Reading and limiting are separate steps for this key: a stored 5000 reads back unchanged,
    // and a caller that needs 0 or 1 has to ask for limited().
    EXPECT_EQ(keys::CHANNEL.limited(5), 1);
    EXPECT_EQ(keys::CHANNEL.limited(-3), 0);
}

// The number is compared, not its spelling, so 100.0 and 1e3 match 100 and 1000. Nothing is
// rounded towards a choice: 100.5 gives the default 220, not 100.
TEST(SettingsTable, AChoiceIsOneOfItsNumbersByValue) {
    const std::pair<const char *, int> cases[] = {
        {"50", 50},   {"100.0", 100}, {"1e3", 1000},  {"100.5", 220},
        {"300", 220}, {"-220", 220},  {"1e400", 220}, {"220", 220},
    };
    for (const auto &[json, width] : cases)
        EXPECT_EQ(stored(holding("bandwidth", json), keys::BANDWIDTH), width) << json;
}

TEST(SettingsTable, AFrequencyReadsNumbersAndNumericTexts) {
    // A text may have blanks around its number or use an exponent. What is not finite falls back
    // to 17200, whether spelled out as "nan" or "inf" or overflowing as 1e400 does. No range is
    // applied on reading, so -5 is kept.
    const std::pair<const char *, double> cases[] = {
        {"17380.0", 17380.0},     {"17201.5", 17201.5}, {"\" 17380 \"", 17380.0},
        {"\"1.738e4\"", 17380.0}, {"\"abc\"", 17200.0}, {"\"nan\"", 17200.0},
        {"\"inf\"", 17200.0},     {"1e400", 17200.0},   {"-5", -5.0},
    };
    for (const auto &[json, hz] : cases)
        EXPECT_EQ(stored(holding("carrier", json), keys::CARRIER), hz) << json;
}

} // namespace
} // namespace telmir
