// The settings reader and writer against Python's json module (made as strict as the
// settings file's reading): the same texts accepted, the same text written back.
#include "telmir/core/io/settings_json.hpp"
#include "tests/support/settings_printer.hpp"
#include "tests/support/tab_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace telmir {
namespace {

using test::from_hex;
using test::tab_fixture;

// Hand-picked texts (every rule of the grammar, numbers beyond the double range, repeated
// keys, nesting at the limit) and mutations of real settings files.
TEST(SettingsJson, ReadsAndWritesAsPythonDoes) {
    const auto rows = tab_fixture("settings/json_cases.txt");
    ASSERT_GT(rows.size(), 600u);
    int valid = 0;
    for (const auto &row : rows) {
        ASSERT_GE(row.size(), 2u);
        const std::string input = from_hex(row[0]);
        const bool expected_valid = row[1] == "1";
        const std::optional<Settings> settings = parse_settings(input);
        ASSERT_EQ(settings.has_value(), expected_valid) << input;
        if (!settings)
            continue;
        ++valid;
        EXPECT_EQ(json_text(*settings), from_hex(row[2])) << input;
        // What is written reads back to the same map.
        EXPECT_EQ(parse_settings(json_text(*settings)), settings) << input;
    }
    EXPECT_GT(valid, 50) << "the fixture should hold readable files too";
}

TEST(SettingsJson, InvalidUtf8HeldByTheProgramIsReplacedAsPythonDoes) {
    const auto rows = tab_fixture("settings/replacement.txt");
    ASSERT_GT(rows.size(), 10u);
    for (const auto &row : rows) {
        const std::string bytes = from_hex(row[0]);
        // Built by append: GCC 12 at -O3 misreports "literal" + std::string&& (-Wrestrict).
        std::string quoted(1, '"');
        quoted.append(from_hex(row[1])).push_back('"');
        EXPECT_EQ(json_text(SettingValue(bytes)), quoted) << row[0];
    }
}

TEST(SettingsJson, NestedValuesAreIndentedByTheirDepth) {
    const Settings settings{
        {"list", SettingValue::Array{1, SettingValue::Array{}, Settings{{"k", "v"}}}},
        {"empty", Settings()}};
    EXPECT_EQ(json_text(settings), "{\n"
                                   "  \"list\": [\n"
                                   "    1,\n"
                                   "    [],\n"
                                   "    {\n"
                                   "      \"k\": \"v\"\n"
                                   "    }\n"
                                   "  ],\n"
                                   "  \"empty\": {}\n"
                                   "}");
    EXPECT_EQ(json_text(Settings()), "{}");
    EXPECT_EQ(json_text(SettingValue("a\"\\\x01\x7f")), "\"a\\\"\\\\\\u0001\x7f\"");
}

} // namespace
} // namespace telmir
