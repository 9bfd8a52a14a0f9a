/*
 * Runs argument lists through the command-line parser and checks what it returns: options to start
 * with, or an exit code with the text to print. The main table covers three outcomes: run with
 * both texts empty, exit 0 with the help on `out`, and exit 2 with usage and an error on `err`.
 * That table takes its expected help from `help_text` itself, so the wording of the help is pinned
 * by the test that reads the JSON fixture. A last table checks how the program's name is cut out
 * of a path.
 */
#include "telmir/core/cli/command_line.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace telmir {
namespace {

// Written out by hand, so the error cases don't depend on `usage_text`. The second line is
// indented by 14 columns, the width of "usage: TELMIR ", and the final newline matters because
// "TELMIR: error: " is joined straight on.
const std::string USAGE = "usage: TELMIR [-h] [--self-test] [--self-test-icon] [--report REPORT]\n"
                          "              [--input-file PATH] [--loop]\n";

// Rows fill this aggregate by position and leave off trailing defaults, so the order of the fields
// is part of the table: a field added in the middle would shift the values of the longer rows.
struct Case {
    std::vector<std::string> args;
    int exit_code; // -1: the program goes on
    bool self_test = false;
    bool self_test_icon = false;
    // `nullopt` expects the option to be absent, which differs from a path that was given.
    std::optional<std::string> report = std::nullopt;
    std::string error = ""; // part of the error message for exit code 2
    std::optional<std::string> input_file = std::nullopt;
    bool loop = false;
};

// Brackets keep the argument boundaries visible in a failure: {"--rep", "x"} reads "TELMIR [--rep]
// [x]".
std::string describe(const std::vector<std::string> &args) {
    std::string text = "TELMIR";
    for (const std::string &arg : args)
        text += " [" + arg + "]";
    return text;
}

TEST(CommandLine, DecidesRunOrExitForEachCommandLine) {
    // The lists leave out the program's name, which is passed separately. Options may be shortened
    // while the prefix fits one option only, and the last of a repeated option wins. A value
    // starting with '-' has to be attached: "--report=-x" gives "-x", while "--report" followed by
    // "-x" lacks its argument; a lone "-" is accepted as a value.
    const std::vector<Case> cases = {
        {{}, -1},
        {{"--help"}, 0},
        {{"-h"}, 0},
        {{"--he"}, 0},
        {{"--h"}, 0},
        // Help ends the parse where it stands, before the unknown argument is reported.
        {{"--bogus", "--help"}, 0},
        {{"--self-test", "-h", "extra"}, 0},
        // A value given with '=' is an error for an option that takes none.
        {{"--help=x"}, 2, false, false, std::nullopt, "argument -h/--help: ignored explicit"},
        {{"-hx"}, 2, false, false, std::nullopt, "ignored explicit argument 'x'"},
        {{"--self-test=1"}, 2, false, false, std::nullopt, "argument --self-test: ignored"},

        {{"--rep", "x"}, -1, false, false, "x"},
        {{"--report", "x"}, -1, false, false, "x"},
        {{"--report=x"}, -1, false, false, "x"},
        {{"--rep=x"}, -1, false, false, "x"},
        {{"--r", "x"}, -1, false, false, "x"},
        {{"--report=a=b"}, -1, false, false, "a=b"},
        {{"--report=-x"}, -1, false, false, "-x"},
        {{"--report", "-"}, -1, false, false, "-"},
        {{"--report", "レポート.json"}, -1, false, false, "レポート.json"},
        {{"--report", "a", "--report=b"}, -1, false, false, "b"},
        {{"--report=a", "--rep", "b", "--self-test"}, -1, true, false, "b"},

        {{"--report"}, 2, false, false, std::nullopt, "argument --report: expected one argument"},
        {{"--report="}, 2, false, false, std::nullopt, "argument --report: the path is empty"},
        {{"--report", ""}, 2, false, false, std::nullopt, "argument --report: the path is empty"},
        {{"--rep=", "x"}, 2, false, false, std::nullopt, "argument --report: the path is empty"},
        {{"--report", "--self-test"}, 2, false, false, std::nullopt, "expected one argument"},
        {{"--report", "-x"}, 2, false, false, std::nullopt, "expected one argument"},

        // An exact name wins over the longer option it is a prefix of.
        {{"--self-test"}, -1, true, false},
        {{"--self-test-"}, -1, false, true},
        {{"--self-test-icon", "--self-test"}, -1, true, true},
        {{"--self-test", "--report", "out.json"}, -1, true, false, "out.json"},
        {{"--s"},
         2,
         false,
         false,
         std::nullopt,
         "ambiguous option: --s could match --self-test, --self-test-icon"},
        {{"--self"}, 2, false, false, std::nullopt, "ambiguous option"},
        {{"--"}, -1},

        {{"--bogus"}, 2, false, false, std::nullopt, "unrecognized arguments: --bogus"},
        {{"--bogus=1"}, 2, false, false, std::nullopt, "unrecognized arguments: --bogus=1"},
        {{"recording.wav"}, 2, false, false, std::nullopt, "unrecognized arguments: recording.wav"},
        {{"-"}, 2, false, false, std::nullopt, "unrecognized arguments: -"},
        {{"--report", "x", "y"}, 2, false, false, std::nullopt, "unrecognized arguments: y"},
        {{"--", "--self-test"},
         2,
         false,
         false,
         std::nullopt,
         "unrecognized arguments: --self-test"},
        // Qt's own options are not ours: the application object does not exist yet.
        // A recording as live input.
        {{"--input-file", "demo.wav"}, -1, false, false, std::nullopt, "", "demo.wav"},
        {{"--input-file=demo.wav", "--loop"}, -1, false, false, std::nullopt, "", "demo.wav", true},
        {{"--i", "a.wav", "--l", "--input-file", "b.wav"},
         -1,
         false,
         false,
         std::nullopt,
         "",
         "b.wav",
         true},
        {{"--loop"}, -1, false, false, std::nullopt, "", std::nullopt, true},
        {{"--input-file"},
         2,
         false,
         false,
         std::nullopt,
         "argument --input-file: expected one argument"},
        {{"--input-file", "--loop"}, 2, false, false, std::nullopt, "expected one argument"},
        {{"--input-file="},
         2,
         false,
         false,
         std::nullopt,
         "argument --input-file: the path is empty"},
        {{"--input-file", "", "--loop"},
         2,
         false,
         false,
         std::nullopt,
         "argument --input-file: the path is empty"},
        {{"--loop=1"}, 2, false, false, std::nullopt, "argument --loop: ignored explicit"},
        {{"-platform", "offscreen"},
         2,
         false,
         false,
         std::nullopt,
         "unrecognized arguments: -platform offscreen"},
        {{"--self-test", "-style=fusion"},
         2,
         false,
         false,
         std::nullopt,
         "unrecognized arguments: -style=fusion"},
    };

    for (const Case &c : cases) {
        // All rows share the same assertions, so the trace is what names the failing one.
        SCOPED_TRACE(describe(c.args));
        const CommandLineResult result = parse_command_line(c.args, "TELMIR");
        if (c.exit_code < 0) {
            // ASSERT rather than EXPECT, because the lines below dereference the optional; a
            // failure here ends the whole test, later rows included.
            ASSERT_TRUE(result.options.has_value()) << result.err;
            EXPECT_EQ(result.options->self_test, c.self_test);
            EXPECT_EQ(result.options->self_test_icon, c.self_test_icon);
            // Comparing optionals also catches a report set when none was asked for, since
            // `nullopt` equals only `nullopt`.
            EXPECT_EQ(result.options->report, c.report);
            EXPECT_EQ(result.options->input_file, c.input_file);
            EXPECT_EQ(result.options->loop, c.loop);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "");
            continue;
        }
        ASSERT_FALSE(result.options.has_value());
        EXPECT_EQ(result.exit_code, c.exit_code);
        if (c.exit_code == 0) {
            EXPECT_EQ(result.out, help_text("TELMIR"));
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.out, "");
            // Searching backwards from position 0 can match only at the start, so 0 means `err`
            // begins with the usage and the error prefix, and `npos` means it doesn't.
            EXPECT_EQ(result.err.rfind(USAGE + "TELMIR: error: ", 0), 0u) << result.err;
            // Only a fragment is compared, so a row can name just the part of the message that
            // matters to it.
            EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
            EXPECT_EQ(result.err.back(), '\n');
        }
    }
}

// The texts Python's argparse prints for the same options (tests/fixtures/cli/help.json, made by
// tests/fixtures/scripts/make_help_fixtures.py), a long usage line folded as it folds it.
TEST(CommandLine, HelpAndUsageReadAsArgparseWritesThem) {
    std::ifstream in(std::string(TELMIR_FIXTURES) + "/cli/help.json");
    // A file that can't be read or parsed makes `parse` throw, which fails the test.
    const nlohmann::json cases = nlohmann::json::parse(in);
    // Without a minimum, an emptied fixture would leave the loop nothing to compare and the test
    // would pass.
    ASSERT_GE(cases.size(), 6u);
    for (const auto &c : cases) {
        const std::string program = c.at("program");
        SCOPED_TRACE(program);
        // `get` turns the JSON value into a string, so a mismatch is reported as two texts.
        EXPECT_EQ(usage_text(program), c.at("usage").get<std::string>());
        EXPECT_EQ(help_text(program), c.at("help").get<std::string>());
    }
}

// Both '/' and '\\' separate folders, whatever the platform running the test, and the extension
// stays: the Windows path gives "TELMIR.exe". A name without a separator comes back whole.
TEST(CommandLine, ProgramNameIsTheFileNameOfArgvZero) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/telmir/TELMIR", "TELMIR"},
        {"C:\\Programs\\TELMIR\\TELMIR.exe", "TELMIR.exe"},
        {"./build/TELMIR", "TELMIR"},
        {"TELMIR", "TELMIR"},
        {"", "TELMIR"},
    };
    for (const auto &[argv0, name] : cases)
        EXPECT_EQ(program_name(argv0), name) << argv0;
}

} // namespace
} // namespace telmir
