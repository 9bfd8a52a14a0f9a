// Typed reads of hand-edited settings values.
#include "telmir/core/io/settings_json.hpp"
#include "telmir/core/io/stored_values.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace telmir {
namespace {

// The text is pasted in raw after the key, so each case must be a complete JSON value by itself: a
// string brings its own quotes, as in R"("12")".
Settings with(const std::string &json) {
    return parse_settings(R"({"k": )" + json + "}").value();
}

// Returned by value, because the Settings it is looked up in is a temporary that is gone once the
// function returns.
SettingValue value_of(const std::string &json) {
    return with(json).at("k");
}

// A 401-digit integer, far above the largest double (about 1.8e308) and written without an
// exponent, unlike 1e400. It lives at namespace scope, so the c_str() pointers in the case tables
// stay valid.
const std::string NINES(401, '9');

// The defaults 7, 7.5, true and "d" are passed to all four readers. As the boolean default is
// true, only the "false" row shows a stored boolean being read; 1e-400 reads as zero but still
// gives true, so numbers are not turned into booleans.
TEST(StoredValues, WrongTypesReadAsTheDefault) {
    struct Case {
        const char *json;
        int as_int;
        double as_number;
        bool as_bool;
        const char *as_text;
    };
    // Integers are cut toward zero, so 150.7 gives 150 and -0.9 gives 0. 18446744073709551615 is
    // 2^64 - 1 and must clamp to the int maximum, not wrap round to -1.
    const Case cases[] = {
        {"12", 12, 12.0, true, "d"},
        {"-3", -3, -3.0, true, "d"},
        {"150.7", 150, 150.7, true, "d"},
        {"-0.9", 0, -0.9, true, "d"},
        {"1e12", std::numeric_limits<int>::max(), 1e12, true, "d"},
        {"-1e12", std::numeric_limits<int>::min(), -1e12, true, "d"},
        {"18446744073709551615", std::numeric_limits<int>::max(), 18446744073709551615.0, true,
         "d"},
        // Beyond 64 bits and beyond the double range: saturated, or the default where only a
        // finite number will do.
        {"123456789012345678901234567890", std::numeric_limits<int>::max(), 1.2345678901234568e29,
         true, "d"},
        {"-123456789012345678901234567890", std::numeric_limits<int>::min(), -1.2345678901234568e29,
         true, "d"},
        {"1e400", std::numeric_limits<int>::max(), 7.5, true, "d"},
        {"-1e400", std::numeric_limits<int>::min(), 7.5, true, "d"},
        {NINES.c_str(), std::numeric_limits<int>::max(), 7.5, true, "d"},
        {"1e-400", 0, 0.0, true, "d"},
        {"true", 7, 7.5, true, "d"},
        {"false", 7, 7.5, false, "d"},
        {"null", 7, 7.5, true, "d"},
        {R"("12")", 7, 7.5, true, "12"},
        {"[1]", 7, 7.5, true, "d"},
        {"{}", 7, 7.5, true, "d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const Settings cfg = with(c.json);
        EXPECT_EQ(stored_int(cfg, "k", 7), c.as_int);
        // Allows four units in the last place, which leaves room for rounding a 30-digit integer
        // to a double.
        EXPECT_DOUBLE_EQ(stored_number(cfg, "k", 7.5), c.as_number);
        EXPECT_EQ(stored_bool(cfg, "k", true), c.as_bool);
        EXPECT_EQ(stored_text(cfg, "k", "d"), c.as_text);
    }
    // A key that is absent reads like one of the wrong type.
    const Settings empty;
    EXPECT_EQ(stored_int(empty, "k", 7), 7);
    EXPECT_EQ(stored_text(empty, "k", "d"), "d");
}

// Device indices: whole numbers in the int range; everything else is no device chosen.
TEST(StoredValues, DeviceIndexIsAWholeNumberOrNone) {
    // Nothing is clamped or cut here, unlike in stored_int: 2147483648 and 2.5 both give nullopt.
    // 7.0 counts as whole, and -1 is a value of its own, distinct from nullopt.
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"3", 3},
        {"0", 0},
        {"-1", -1},
        {"7.0", 7},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"2.5", std::nullopt},
        {"null", std::nullopt},
        {R"("3")", std::nullopt},
        {"true", std::nullopt},
        {"[3]", std::nullopt},
    };
    for (const auto &[json, expected] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(stored_device(with(json), "k"), expected);
    }
    EXPECT_EQ(stored_device(Settings(), "k"), std::nullopt);
}

TEST(StoredValues, FalsyValues) {
    // As Python's truth: a number too small for a double is zero, one too large is not.
    for (const char *json :
         {"null", "false", "0", "0.0", "-0.0", "0e5", "1e-400", R"("")", "[]", "{}"})
        EXPECT_TRUE(is_falsy(value_of(json))) << json;
    // Texts and containers are judged by being empty, not by what they hold, so "0", a single
    // space and [0] are all true.
    for (const char *json :
         {"true", "1", "-1", "0.5", "1e400", R"("0")", R"(" ")", "[0]", R"({"a":0})"})
        EXPECT_FALSE(is_falsy(value_of(json))) << json;
}

TEST(StoredValues, FrequencyValueReadsNumbersTextsAndBooleans) {
    struct Case {
        const char *json;
        std::optional<double> value;
    };
    // The raw literal leaves \t for the JSON parser, which turns it into a real tab. Blanks around
    // a number are dropped, but the rest must parse as a whole with at most one sign, so "5kHz"
    // and "+-5" give nothing.
    const Case cases[] = {
        {"17380", 17380.0},
        {"17380.25", 17380.25},
        {R"("17380")", 17380.0},
        {R"("  17380\t")", 17380.0},
        {R"("+17380")", 17380.0},
        {R"("-1.5e3")", -1500.0},
        {R"(".5")", 0.5},
        {R"("1e-400")", 0.0},
        {"true", 1.0},
        {"false", 0.0},
        {R"("1e400")", {}},
        {R"("inf")", {}},
        {R"("-Infinity")", {}},
        {R"("nan")", {}},
        {R"("abc")", {}},
        {R"("")", {}},
        {R"("   ")", {}},
        {R"("17 380")", {}},
        {R"("0x10")", {}},
        {R"("--5")", {}},
        {R"("+-5")", {}},
        {R"("5kHz")", {}},
        {"null", {}},
        {"1e400", {}},
        {"-1e400", {}},
        {NINES.c_str(), {}},
        {"1e-400", 0.0},
        {"[17380]", {}},
        {R"({"hz": 17380})", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(frequency_value(value_of(c.json)), c.value);
    }
}

} // namespace
} // namespace telmir
