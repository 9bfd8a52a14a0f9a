#include "telmir/core/cli/command_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace telmir {

namespace {

enum class OptionKind { help, self_test, self_test_icon, report };

struct KnownOption {
    std::string_view name;
    OptionKind kind;
    std::string_view invocation; // as listed in the help
    std::string_view help;
};

constexpr std::array<KnownOption, 4> OPTIONS{{
    {"--help", OptionKind::help, "-h, --help", "show this help message and exit"},
    {"--self-test", OptionKind::self_test, "--self-test", ""},
    {"--self-test-icon", OptionKind::self_test_icon, "--self-test-icon", ""},
    {"--report", OptionKind::report, "--report REPORT", "JSON report path for the startup test"},
}};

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

} // namespace

std::string usage_text(std::string_view program) {
    return fmt::format("usage: {} [-h] [--self-test] [--self-test-icon] [--report REPORT]\n",
                       program);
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
                end = long_option(arg);
            else
                end = short_option(arg);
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
    std::optional<CommandLineResult> short_option(std::string_view arg) {
        if (arg == "-h")
            return help_result(_program);
        if (arg.starts_with("-h"))
            return usage_error(
                _program,
                fmt::format("argument -h/--help: ignored explicit argument '{}'", arg.substr(2)));
        _unrecognised.push_back(arg);
        return std::nullopt;
    }

    std::optional<CommandLineResult> long_option(std::string_view arg) {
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
        if (kind != OptionKind::report && attached)
            return usage_error(
                _program,
                fmt::format("argument {}: ignored explicit argument '{}'",
                            kind == OptionKind::help ? "-h/--help" : match.option->name, value));
        switch (kind) {
        case OptionKind::help:
            return help_result(_program);
        case OptionKind::self_test:
            _options.self_test = true;
            break;
        case OptionKind::self_test_icon:
            _options.self_test_icon = true;
            break;
        case OptionKind::report:
            return report(attached, value);
        }
        return std::nullopt;
    }

    // An empty text names no file, so it counts as a missing path.
    std::optional<CommandLineResult> report(bool attached, std::string_view value) {
        if (!attached && _next < _args.size() && !looks_like_option(_args[_next]))
            value = _args[_next++];
        if (value.empty())
            return usage_error(_program, "argument --report: expected one argument");
        _options.report = std::string(value);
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
