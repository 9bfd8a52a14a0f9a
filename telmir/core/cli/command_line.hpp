// The program's command line: which run to start and where a self-test writes its report.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace telmir {

// Shown under the usage line of the help.
inline constexpr const char *COMMAND_LINE_DESCRIPTION = "TELMIR 17.2 kHz receiver";

// Exit code of a malformed command line.
inline constexpr int EXIT_USAGE = 2;

struct CommandLineOptions {
    bool self_test = false;
    bool self_test_icon = false;
    // Where a self-test writes its JSON report; the last --report given wins.
    std::optional<std::string> report;
    // A WAV recording the receiver plays as its live input instead of the sound card; the last
    // --input-file given wins.
    std::optional<std::string> input_file;
    // Play the input file again from its start whenever it ends.
    bool loop = false;
};

// What the parser decided: go on with `options`, or end the program at once with
// `exit_code` after writing `out` to standard output and `err` to standard error.
struct CommandLineResult {
    std::optional<CommandLineOptions> options;
    int exit_code = 0;
    std::string out;
    std::string err;
};

// Parses the arguments after the program name. Long options may be abbreviated to any
// unambiguous prefix and take their value as `--report PATH` or `--report=PATH`; -h/--help
// gives the help and exit code 0; anything else unknown, a positional argument, a missing
// value or an ambiguous prefix gives the usage line and an error with EXIT_USAGE.
// `program` names the program in the usage line.
CommandLineResult parse_command_line(std::span<const std::string> args, std::string_view program);

// "usage: PROGRAM [-h] ..." followed by a line break, folded like the help of Python's
// argparse at 78 columns.
std::string usage_text(std::string_view program);

// The usage line, the description and every option with its help text.
std::string help_text(std::string_view program);

// The file name part of a path as given in argv[0] ("/opt/telmir/TELMIR" -> "TELMIR").
std::string program_name(std::string_view argv0);

} // namespace telmir
