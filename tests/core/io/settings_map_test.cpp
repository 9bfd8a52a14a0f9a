// The settings map: insertion order, lookup by key at any size, numbers kept as written and
// read as Python reads them.
#include "telmir/core/io/settings_map.hpp"
#include "tests/support/settings_printer.hpp"
#include "tests/support/tab_fixture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace telmir {
namespace {

using test::from_hex;
using test::tab_fixture;

// Checks the settings map and its values in memory: first order, lookup and equality of Settings,
// then how a SettingValue keeps its kind and turns numbers into text and back. keys_of lists the
// keys as iteration meets them, so that order can be compared as one vector. The last two tests
// take their numbers from tables of Python's results and compare doubles bit by bit, in both
// directions.
std::vector<std::string> keys_of(const Settings &settings) {
    std::vector<std::string> keys;
    for (const auto &[key, value] : settings)
        keys.push_back(key);
    return keys;
}

TEST(SettingsMap, MembersKeepTheOrderInWhichTheirKeysEntered) {
    Settings s{{"b", 1}, {"a", 2}, {"b", 3}, {"c", nullptr}};
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(s.at("b"), 3) << "a repeated key keeps its first place and its last value";

    s["a"] = "changed"; // in place
    // The bare subscript is enough to enter the key, so a lookup that must leave the map alone
    // goes through find, at or contains.
    s["d"];             // appended as null
    // The value changes from a number to a boolean, and the key still keeps its first place.
    s["b"] = true;
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"b", "a", "c", "d"}));
    EXPECT_EQ(s.at("a"), "changed");
    EXPECT_TRUE(s.at("d").is_null());
    EXPECT_EQ(s.size(), 4u);
}

TEST(SettingsMap, NullIsAValueAndAbsentIsNot) {
    const Settings s{{"input", nullptr}};
    // find gives a null pointer for an absent key, so this check must stop the test before the
    // next line follows the pointer.
    ASSERT_NE(s.find("input"), nullptr);
    EXPECT_TRUE(s.find("input")->is_null());
    EXPECT_TRUE(s.contains("input"));
    EXPECT_EQ(s.find("output"), nullptr);
    EXPECT_FALSE(s.contains("output"));
    EXPECT_THROW(static_cast<void>(s.at("output")), std::out_of_range);
    EXPECT_EQ(Settings().find(""), nullptr);
}

// Every key is found where it was put, among many, also after copying and growing further;
// keys that only look alike are not.
TEST(SettingsMap, ManyKeysAreAllFound) {
    constexpr int COUNT = 200000;
    Settings s;
    for (int i = 0; i < COUNT; ++i)
        // By append: GCC 12 at -O3 misreports "literal" + std::string&& (-Wrestrict).
        s[std::string("k").append(std::to_string(i))] = i;
    // The copy must have its own members and its own lookup: the key added to it next must not
    // appear in s, and s's keys must still be found in it.
    Settings copy = s;
    copy["extra"] = -1;
    ASSERT_EQ(s.size(), static_cast<std::size_t>(COUNT));
    ASSERT_EQ(copy.size(), static_cast<std::size_t>(COUNT) + 1);
    int position = 0;
    for (const auto &[key, value] : s) {
        ASSERT_EQ(key, "k" + std::to_string(position));
        ASSERT_EQ(value, position);
        ++position;
    }
    // Steps through the map in strides of 997, which samples 201 keys from k0 to k199400 without
    // looking up all of them again.
    for (int i = 0; i < COUNT; i += 997) {
        const std::string key = "k" + std::to_string(i);
        ASSERT_NE(s.find(key), nullptr) << key;
        EXPECT_EQ(*s.find(key), i);
        EXPECT_EQ(copy.at(key), i);
    }
    // The keys end at k199999, so k200000 is the first that was never entered.
    EXPECT_EQ(s.find("k" + std::to_string(COUNT)), nullptr);
    EXPECT_EQ(s.find("k0 "), nullptr);
    EXPECT_EQ(s.find("K0"), nullptr);
    EXPECT_FALSE(s.contains("extra"));
    EXPECT_EQ(copy.at("extra"), -1);
}

TEST(SettingsMap, EqualityIsMembersValuesAndOrder) {
    // The extra parentheses are for the macro: commas inside braces alone would split the map into
    // several macro arguments.
    EXPECT_EQ((Settings{{"a", 1}, {"b", 2}}), (Settings{{"a", 1}, {"b", 2}}));
    EXPECT_NE((Settings{{"a", 1}, {"b", 2}}), (Settings{{"b", 2}, {"a", 1}}));
    EXPECT_NE((Settings{{"a", 1}}), (Settings{{"a", 1.0}})) << "1 and 1.0 are written apart";
    // A number and a boolean are different kinds and never equal, although C++ would compare 0 and
    // false as equal.
    EXPECT_NE((Settings{{"a", 0}}), (Settings{{"a", false}}));
    // A key holding null still counts as a member, so this map is not the empty one.
    EXPECT_NE((Settings{{"a", nullptr}}), Settings());
    EXPECT_EQ(SettingValue(Settings{{"x", SettingValue::Array{1, "y"}}}),
              SettingValue(Settings{{"x", SettingValue::Array{1, "y"}}}));
}

TEST(SettingValue, ValuesTheProgramSetsAreWrittenAsPythonWritesThem) {
    struct Case {
        SettingValue value;
        const char *text;
    };
    // The text follows the C++ type given: 17200.0 keeps its ".0", the largest unsigned value does
    // not wrap to -1, and 0.1F shows the digits of the float widened to double, not 0.1.
    const Case cases[] = {
        {0, "0"},
        {-42, "-42"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {17200.0, "17200.0"},
        {17200.5, "17200.5"},
        {-0.0, "-0.0"},
        {1e16, "1e+16"},
        {1e-5, "1e-05"},
        {0.1F, "0.10000000149011612"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.value.is_number()) << c.text;
        EXPECT_EQ(c.value.as_number().text, c.text);
    }
    // Whole or not is a matter of kind here, not of value: 12.0 has no fraction to lose, yet it
    // does not count as an integer.
    EXPECT_TRUE(SettingValue(12).is_integer());
    EXPECT_FALSE(SettingValue(12.0).is_integer());
    // No JSON text stands for them; null keeps the file readable.
    EXPECT_TRUE(SettingValue(std::numeric_limits<double>::quiet_NaN()).is_null());
    EXPECT_TRUE(SettingValue(-std::numeric_limits<double>::infinity()).is_null());
}

TEST(SettingValue, KindsAreKeptApart) {
    const SettingValue text("1");
    const SettingValue number(1);
    const SettingValue flag(true);
    EXPECT_TRUE(text.is_text() && !text.is_number());
    EXPECT_TRUE(number.is_number() && !number.is_bool());
    EXPECT_TRUE(flag.is_bool() && !flag.is_number());
    EXPECT_NE(text, number);
    // Asking for the wrong kind throws and converts nothing: the text "1" is not read as the
    // number 1.
    EXPECT_THROW(static_cast<void>(text.as_double()), std::bad_variant_access);
    EXPECT_THROW(static_cast<void>(flag.as_text()), std::bad_variant_access);
}

// Python's float() is the reference: beyond the double range an infinity, below the
// smallest subnormal a zero, both with the number's sign.
TEST(SettingValue, NumbersReadAsPythonReadsThem) {
    const auto rows = tab_fixture("settings/number_values.txt");
    // A lower bound on the rows, so that a cut or empty table cannot let the loop pass without
    // testing anything.
    ASSERT_GT(rows.size(), 600u);
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), 2u);
        const std::string &text = row[0];
        const std::string &expected = row[1];
        // Builds the value from its text, the form in which numbers are kept, so the conversion
        // under test happens in as_double.
        const double value = SettingValue(SettingValue::Number{text}).as_double();
        if (expected == "inf" || expected == "-inf") {
            EXPECT_TRUE(std::isinf(value)) << text;
            EXPECT_EQ(std::signbit(value), expected == "-inf") << text;
            continue;
        }
        double reference = 0.0;
        std::from_chars(expected.data(), expected.data() + expected.size(), reference);
        // Comparing the bits is stricter than ==, which would take -0.0 for 0.0; it also allows no
        // error in the last digit.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(reference))
            << text << " read as " << value << ", Python reads " << expected;
    }
}

// repr() of doubles drawn from every exponent and of frequency-like values.
TEST(SettingValue, FloatsAreWrittenAsPythonsRepr) {
    const auto rows = tab_fixture("settings/float_repr.txt");
    ASSERT_GT(rows.size(), 2000u);
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), 2u);
        std::uint64_t bits = 0;
        // The first column holds the double's 64 bits in hexadecimal, so the input is exact and
        // owes nothing to decimal parsing: 3ff0000000000000 would be 1.0. from_chars takes no 0x
        // prefix.
        std::from_chars(row[0].data(), row[0].data() + row[0].size(), bits, 16);
        const double value = std::bit_cast<double>(bits);
        EXPECT_EQ(python_float_text(value), row[1]) << row[0];
        // What is written reads back to the same double.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(json_number_value(row[1])), bits) << row[1];
    }
}

} // namespace
} // namespace telmir
