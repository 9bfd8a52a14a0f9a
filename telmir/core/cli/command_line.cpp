#include "telmir/core/cli/command_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

namespace telmir {

namespace {

enum class OptionKind { Help, SelfTest, SelfTestIcon, Report, InputFile, Loop };

struct KnownOption {
    std::string_view name;
    OptionKind kind;
    std::string_view invocation; // as listed in the help
    std::string_view help;
};

constexpr std::array<KnownOption, 6> OPTIONS{{
    {"--help", OptionKind::Help, "-h, --help", "show this help message and exit"},
    {"--self-test", OptionKind::SelfTest, "--self-test", ""},
    {"--self-test-icon", OptionKind::SelfTestIcon, "--self-test-icon", ""},
    {"--report", OptionKind::Report, "--report REPORT", "JSON report path for the startup test"},
    {"--input-file", OptionKind::InputFile, "--input-file PATH",
     "play a recording of any format and rate as the live input"},
    {"--loop", OptionKind::Loop, "--loop", "with --input-file: start it again at its end"},
}};

// The usage line's parts after the program name, one per option.
constexpr std::array<std::string_view, 6> USAGE_PARTS{
    "[-h]",    "[--self-test]", "[--self-test-icon]", "[--report REPORT]", "[--input-file PATH]",
    "[--loop]"};

// argparse folds its usage line at the terminal's width less two; with no terminal to ask,
// 80 columns.
constexpr std::size_t USAGE_WIDTH = 78;

// A lone "-" is an ordinary argument (by custom, standard input), anything else starting
// with a dash is an option.
bool looks_like_option(std::string_view arg) {
    return arg.size() > 1 && arg.front() == '-';
}

struct Match {
    const KnownOption *option = nullptr;
    std::vector<std::string_view> candidates; // more than one: ambiguous
};

// An exact name wins even when it is also the prefix of a longer one (--self-test).
Match find_long_option(std::string_view name) {
    Match match;
    for (const KnownOption &known : OPTIONS) {
        if (known.name == name)
            return {&known, {known.name}};
        if (known.name.starts_with(name)) {
            match.option = &known;
            match.candidates.push_back(known.name);
        }
    }
    if (match.candidates.size() > 1)
        match.option = nullptr;
    return match;
}

std::string join(const std::vector<std::string_view> &items, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += items[i];
    }
    return text;
}

CommandLineResult usage_error(std::string_view program, std::string_view message) {
    CommandLineResult result;
    result.exit_code = EXIT_USAGE;
    result.err = usage_text(program) + fmt::format("{}: error: {}\n", program, message);
    return result;
}

CommandLineResult help_result(std::string_view program) {
    CommandLineResult result;
    result.exit_code = 0;
    result.out = help_text(program);
    return result;
}

// argparse's folding: the parts joined by spaces, a part that would pass USAGE_WIDTH starting
// a new line (to be indented by `indent`). The first line starts at column `first_column`.
std::vector<std::string> fold(std::span<const std::string_view> parts, std::size_t first_column,
                              std::size_t indent) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t length = first_column - 1; // a space is counted before every part
    for (const std::string_view part : parts) {
        if (length + 1 + part.size() > USAGE_WIDTH && !line.empty()) {
            lines.push_back(std::move(line));
            line.clear();
            length = indent - 1;
        }
        if (!line.empty())
            line += ' ';
        line += part;
        length += part.size() + 1;
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

} // namespace

std::string usage_text(std::string_view program) {
    const std::string_view prefix = "usage: ";
    std::string text = fmt::format("{}{}", prefix, program);
    for (const std::string_view part : USAGE_PARTS)
        text += fmt::format(" {}", part);
    if (text.size() <= USAGE_WIDTH)
        return text + "\n";
    // Too long for one line: after a short program name the options fold under the first of
    // them; a long program name stands on a line of its own.
    std::vector<std::string_view> parts(USAGE_PARTS.begin(), USAGE_PARTS.end());
    std::size_t indent = prefix.size();
    text = fmt::format("{}{}", prefix, program);
    if (prefix.size() + program.size() <= USAGE_WIDTH * 3 / 4) {
        indent = prefix.size() + program.size() + 1;
        parts.insert(parts.begin(), program);
        text = std::string(prefix);
    }
    const std::vector<std::string> lines = fold(parts, prefix.size(), indent);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 || text.size() > prefix.size())
            text += '\n' + std::string(indent, ' ');
        text += lines[i];
    }
    return text + "\n";
}

std::string help_text(std::string_view program) {
    std::size_t width = 0;
    for (const KnownOption &known : OPTIONS)
        width = std::max(width, known.invocation.size());
    std::string text =
        usage_text(program) + fmt::format("\n{}\n\noptions:\n", COMMAND_LINE_DESCRIPTION);
    for (const KnownOption &known : OPTIONS) {
        if (known.help.empty())
            text += fmt::format("  {}\n", known.invocation);
        else
            text += fmt::format("  {:<{}}  {}\n", known.invocation, width, known.help);
    }
    return text;
}

std::string program_name(std::string_view argv0) {
    const std::size_t slash = argv0.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    return name.empty() ? std::string("TELMIR") : std::string(name);
}

namespace {

// Arguments are taken left to right. Help ends the parse where it stands; unknown options
// and positional arguments are collected and reported together once all have been seen;
// a missing or unwanted value and an ambiguous prefix are reported at once.
class Parser {
public:
    Parser(std::span<const std::string> args, std::string_view program)
        : _args(args), _program(program) {}

    CommandLineResult run() {
        for (_next = 0; _next < _args.size();) {
            const std::string_view arg = _args[_next++];
            std::optional<CommandLineResult> end;
            if (_options_ended || !looks_like_option(arg))
                _unrecognised.push_back(arg);
            else if (arg == "--")
                _options_ended = true; // everything after it is positional
            else if (arg.starts_with("--"))
                end = _long_option(arg);
            else
                end = _short_option(arg);
            if (end)
                return *end;
        }
        if (!_unrecognised.empty())
            return usage_error(_program,
                               fmt::format("unrecognized arguments: {}", join(_unrecognised, " ")));
        CommandLineResult result;
        result.options = _options;
        return result;
    }

private:
    std::optional<CommandLineResult> _short_option(std::string_view arg) {
        if (arg == "-h")
            return help_result(_program);
        if (arg.starts_with("-h"))
            return usage_error(
                _program,
                fmt::format("argument -h/--help: ignored explicit argument '{}'", arg.substr(2)));
        _unrecognised.push_back(arg);
        return std::nullopt;
    }

    std::optional<CommandLineResult> _long_option(std::string_view arg) {
        const std::size_t equals = arg.find('=');
        const bool attached = equals != std::string_view::npos;
        const std::string_view name = arg.substr(0, equals);
        const std::string_view value = attached ? arg.substr(equals + 1) : std::string_view();

        const Match match = find_long_option(name);
        if (match.candidates.size() > 1)
            return usage_error(_program, fmt::format("ambiguous option: {} could match {}", name,
                                                     join(match.candidates, ", ")));
        if (match.option == nullptr) {
            _unrecognised.push_back(arg);
            return std::nullopt;
        }
        const OptionKind kind = match.option->kind;
        const bool takes_value = kind == OptionKind::Report || kind == OptionKind::InputFile;
        if (!takes_value && attached)
            return usage_error(
                _program,
                fmt::format("argument {}: ignored explicit argument '{}'",
                            kind == OptionKind::Help ? "-h/--help" : match.option->name, value));
        switch (kind) {
        case OptionKind::Help:
            return help_result(_program);
        case OptionKind::SelfTest:
            _options.self_test = true;
            break;
        case OptionKind::SelfTestIcon:
            _options.self_test_icon = true;
            break;
        case OptionKind::Report:
            return _path_value(attached, value, "--report", _options.report);
        case OptionKind::InputFile:
            return _path_value(attached, value, "--input-file", _options.input_file);
        case OptionKind::Loop:
            _options.loop = true;
            break;
        }
        return std::nullopt;
    }

    // An empty text names no file: said as such, whether it came after "=" (an unset variable
    // in "--report=$OUT") or as an argument of its own.
    std::optional<CommandLineResult> _path_value(bool attached, std::string_view value,
                                                 std::string_view option,
                                                 std::optional<std::string> &target) {
        const bool given = attached || (_next < _args.size() && !looks_like_option(_args[_next]));
        if (!attached && given)
            value = _args[_next++];
        if (!given)
            return usage_error(_program, fmt::format("argument {}: expected one argument", option));
        if (value.empty())
            return usage_error(_program,
                               fmt::format("argument {}: the path is empty; name a file", option));
        target = std::string(value);
        return std::nullopt;
    }

    std::span<const std::string> _args;
    std::string_view _program;
    std::size_t _next = 0;
    bool _options_ended = false;
    CommandLineOptions _options;
    std::vector<std::string_view> _unrecognised;
};

} // namespace

CommandLineResult parse_command_line(std::span<const std::string> args, std::string_view program) {
    return Parser(args, program).run();
}

} // namespace telmir
