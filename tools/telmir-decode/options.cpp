/*
 * Turns the command line into a checked Options value and builds the help text from the same
 * option table. The parsers turn one value's text into a number, kind or path, or throw
 * UsageError, and small callbacks registered with CLI11 store the results in the caller's Options.
 * After parsing, a second round of checks covers what no single value can show, such as how many
 * inputs go with an output or whether the frequency fits the kind. The callbacks hold references
 * to the Options and the input list, so both must outlive the CLI::App. Errors come out as
 * UsageError, which main turns into exit status 2.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <thread>

namespace telmir::decode_cli {

namespace {

// Both the check and the error message of --bandwidth read this list, but the help texts spell the
// widths out by hand and must be changed along with it.
constexpr std::array ALLOWED_BANDWIDTHS_HZ{50, 100, 220, 500, 1000};
// libsndfile's own limit of channels in a file.
constexpr int MAX_CHANNEL = 1024;
// Caps the value of --jobs and the default taken from the machine's cores alike.
constexpr int MAX_JOBS = 1024;

// The frequencies, rates and chunk size are plain text here, not derived from the constants the
// code checks against, so a changed limit must be changed here too.
constexpr const char *DESCRIPTION =
    R"(Decodes the Morse code of recordings of the 17.2 kHz carrier, from the antenna or from a
receiver's audio (--input): files in any format libsndfile
reads (WAV of any sample format, RF64, W64, FLAC, Ogg Vorbis and Opus, MP3, AIFF, ...) at any rate
from 8 to 384 kHz, with any number of channels, of which the first (or --channel) is decoded.
Other rates are converted to the receiver's 48 kHz on the way, the timeline kept. Each file runs
through a fresh receive chain in 2048-sample chunks and its text is printed; with several files,
each text follows a heading with the file's name, in the order given, while up to --jobs files
are decoded at once. On a terminal, standard error shows the progress of a run longer than a
second. Standard input ('-') is not read: name the files.

A recording at less than 36 kHz is a receiver's audio; otherwise it is read as the kind whose
band (16.5 to 17.9 kHz, or a tone of 200 to 3000 Hz) holds the stronger keyed signal, unless
--input or --carrier says. Without --carrier, a receiver's audio is decoded at its strongest
keyed tone, which standard error names.)";

// The status numbers repeat the exit codes set in main.cpp and have to stay in step with them.
constexpr const char *EXIT_STATUS =
    R"(Outputs are written beside their targets under temporary names and take their places only
when the whole run succeeded; a failed run leaves every existing file as it was.

Exit status: 0 when every file was decoded, 1 when a file could not be read or ended before the
length its header declares (its text is still printed), or an output could not be written, 2 for
a command-line error.)";

// The whole text must be one finite number: "500x" stops short of the end and is refused, and so
// are "inf" and "nan", which from_chars itself accepts. It also takes no leading space or plus
// sign, and ignores the locale, so the decimal mark is always a point.
double parse_number(std::string_view option, const std::string &text) {
    double value = 0.0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        throw UsageError(fmt::format("{} needs a number, got '{}'", option, text));
    }
    return value;
}

// Written so that NaN cannot pass: only values inside the range are accepted.
double parse_in_range(std::string_view option, const std::string &text, double low, double high,
                      std::string_view unit) {
    // The text has already passed as a finite number, so the messages differ: "abc" needs a
    // number, while 250 for --gain must be from 0 to 200 %. Both ends of the range are accepted.
    const double value = parse_number(option, text);
    if (!(value >= low && value <= high)) {
        throw UsageError(
            fmt::format("{} must be from {} to {}{}, got '{}'", option, low, high, unit, text));
    }
    return value;
}

// Reads the value as a floating-point number first, so "12.0" and "1.2e1" both give 12, while
// "12.5" is refused. The range is checked before the cast, which keeps the conversion to int
// defined for huge input such as "1e300".
int parse_int_in_range(std::string_view option, const std::string &text, int low, int high) {
    const double value = parse_in_range(option, text, low, high, "");
    if (value != std::trunc(value)) {
        throw UsageError(fmt::format("{} needs a whole number, got '{}'", option, text));
    }
    return static_cast<int>(value);
}

double parse_bandwidth(const std::string &text) {
    const double value = parse_number("--bandwidth", text);
    // Exact comparison is enough, since these small whole numbers have exact doubles: "220.0"
    // matches 220 and "220.5" matches nothing.
    const bool allowed = std::any_of(ALLOWED_BANDWIDTHS_HZ.begin(), ALLOWED_BANDWIDTHS_HZ.end(),
                                     [value](int hz) { return value == hz; });
    if (!allowed) {
        throw UsageError(fmt::format("--bandwidth must be one of {} Hz, got '{}'",
                                     fmt::join(ALLOWED_BANDWIDTHS_HZ, ", "), text));
    }
    return value;
}

// A frequency in either band: the antenna's, or a receiver's tones.
double parse_carrier(std::string_view option, const std::string &text) {
    const double value = parse_number(option, text);
    // Each band includes its ends, and a value in the gap between them, such as 5000, falls
    // through to the error. Whether the band agrees with --input is left to check_carrier, since
    // that option may come later on the line.
    for (const TuningBand &band : {ANTENNA_BAND, AUDIO_BAND}) {
        if (value >= band.min_hz && value <= band.max_hz) {
            return value;
        }
    }
    throw UsageError(fmt::format("{} must be from {} to {} Hz, or from {} to {} Hz for a "
                                 "receiver's audio, got '{}'",
                                 option, TUNE_MIN, TUNE_MAX, AUDIO_TUNE_MIN, AUDIO_TUNE_MAX, text));
}

InputKind parse_input(const std::string &text) {
    if (const std::optional<InputKind> kind = input_kind(text)) {
        return *kind;
    }
    throw UsageError(fmt::format("--input must be antenna or audio, got '{}'", text));
}

DecoderKind parse_decoder(const std::string &text) {
    if (text == "standard") {
        return DecoderKind::Standard;
    }
    if (text == "precise") {
        return DecoderKind::Precise;
    }
    throw UsageError(fmt::format("--decoder must be standard or precise, got '{}'", text));
}

std::filesystem::path parse_output(std::string_view option, const std::string &text) {
    // Catches an empty value given as an argument of its own, as in --monitor ""; the form with
    // "=" is stopped earlier by refuse_empty_values.
    if (text.empty()) {
        throw UsageError(fmt::format("{} needs a file name", option));
    }
    return text;
}

// One option with a value, checked by `apply` as it is read; given twice, the last one counts.
template <typename Apply>
void add_value(CLI::App &app, const std::string &name, const std::string &value_name,
               const std::string &help, Apply apply) {
    // The name and the callback are captured by value because they run during parsing, after this
    // function has returned. With TakeLast only the last value reaches the callback, so "--wpm 99
    // --wpm 12" gives 12 and the 99 is never checked.
    app.add_option_function<std::string>(
           name, [name, apply](const std::string &value) { apply(name, value); }, help)
        ->type_name(value_name)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void add_settings(CLI::App &app, Options &options) {
    // The callbacks that capture this reference refer to the caller's settings themselves, so they
    // stay valid after this function returns, for as long as the Options object lives.
    DecodeSettings &s = options.settings;
    add_value(app, "--input", "KIND",
              "antenna (the VLF band 16.5 to 17.9 kHz) or audio (a receiver's audio, the tone "
              "200 to 3000 Hz); default: from the recording",
              [&options](const std::string &, const std::string &value) {
                  options.input = parse_input(value);
              });
    add_value(app, "--carrier", "HZ",
              "receive frequency, 16500 to 17900 (default 17200), or a receiver's tone, 200 to "
              "3000 (default: the strongest keyed tone)",
              [&options](const std::string &name, const std::string &value) {
                  options.carrier_hz = parse_carrier(name, value);
              });
    add_value(app, "--bandwidth", "HZ",
              "total passband width: 50, 100, 220, 500 or 1000 (default 220)",
              [&s](const std::string &, const std::string &value) {
                  s.bandwidth_hz = parse_bandwidth(value);
              });
    add_value(app, "--tone", "HZ", "monitor pitch, 400 to 1000 (default 700)",
              [&s](const std::string &name, const std::string &value) {
                  s.tone_hz = parse_in_range(name, value, 400, 1000, " Hz");
              });
    add_value(app, "--gain", "PERCENT", "input gain, 0 to 200 (default 100)",
              [&s](const std::string &name, const std::string &value) {
                  // Given in percent, kept as a factor: 100 becomes 1.0 and 200 becomes 2.0.
                  s.gain = parse_in_range(name, value, 0, 200, " %") / 100.0;
              });
    add_value(app, "--wpm", "N", "speed in words per minute, 5 to 40 (default 12)",
              [&s](const std::string &name, const std::string &value) {
                  s.wpm = parse_int_in_range(name, value, 5, 40);
              });
    // Without the disabled override CLI11 would accept a value such as "--no-auto=false"; now it
    // raises an error that usage_text rewords.
    app.add_flag_callback(
           "--no-auto", [&s] { s.auto_speed = false; },
           "keep the speed fixed at --wpm instead of following the sender")
        ->disable_flag_override();
    add_value(
        app, "--decoder", "KIND",
        "standard (envelope, adaptive) or precise (narrow-band, weak signals; default)",
        [&s](const std::string &, const std::string &value) { s.decoder = parse_decoder(value); });
    add_value(app, "--nr", "LEVEL",
              "monitor noise reduction, 0 (off) to 3 (default 0); never used for decoding",
              [&s](const std::string &name, const std::string &value) {
                  s.nr_level = parse_int_in_range(name, value, 0, 3);
              });
    app.add_flag_callback(
           "--nb", [&s] { s.blanker = true; },
           "blank impulse noise (atmospherics) ahead of the chain and the decoder, as the "
           "window's NB box does")
        ->disable_flag_override();
}

void add_reading(CLI::App &app, Options &options) {
    add_value(app, "--channel", "N", "channel to decode, from 1 (default 1, the first)",
              [&options](const std::string &name, const std::string &value) {
                  // Channels count from 1 for the user and from 0 in Options, so "--channel 1"
                  // stores 0.
                  options.channel = parse_int_in_range(name, value, 1, MAX_CHANNEL) - 1;
              });
    add_value(app, "-j,--jobs", "N",
              "files decoded at once (default: the machine's cores); the texts keep their order",
              [&options](const std::string &, const std::string &value) {
                  // The option's name is written out because the registered one is "-j,--jobs",
                  // which would appear whole in an error message.
                  options.jobs = parse_int_in_range("--jobs", value, 1, MAX_JOBS);
              });
}

void add_outputs(CLI::App &app, Options &options) {
    add_value(app, "--monitor", "OUT.wav",
              "write the monitor audio (after noise reduction), 32-bit float mono 48 kHz",
              [&options](const std::string &name, const std::string &value) {
                  options.monitor_path = parse_output(name, value);
              });
    add_value(app, "--envelope", "OUT.wav",
              "write the carrier envelope, one value per input sample, 32-bit float mono",
              [&options](const std::string &name, const std::string &value) {
                  options.envelope_path = parse_output(name, value);
              });
}

// The help text: usage first, then what the tool does, the options and the exit status.
class HelpFormatter : public CLI::Formatter {
public:
    // Puts the usage line ahead of the description, where CLI11's own layout starts with the
    // description, and leaves out the separate list of positional arguments.
    std::string make_help(const CLI::App *app, std::string name,
                          CLI::AppFormatMode mode) const override {
        return make_usage(app, name) + "\n" + app->get_description() + "\n" +
               make_groups(app, mode) + "\n" + make_footer(app);
    }
};

void configure(CLI::App &app, Options &options, std::vector<std::string> &inputs) {
    app.formatter(std::make_shared<HelpFormatter>());
    // Has to follow the call that installs HelpFormatter, since the width is set on whichever
    // formatter the app holds at that moment.
    app.get_formatter()->column_width(24);
    app.set_help_flag("-h,--help", "show this help");
    add_settings(app, options);
    add_reading(app, options);
    add_outputs(app, options);
    app.add_option("FILE.wav", inputs, "recordings to decode")->type_name("")->required();
    // Unknown options are collected rather than refused, so that they are named in this tool's
    // words below.
    app.allow_extras();
    app.footer(EXIT_STATUS);
}

// CLI11's own texts, in this tool's words.
std::string usage_text(const CLI::ParseError &error) {
    std::string text = error.what();
    // FILE.wav is the only required option, so this error can only mean that no recording was
    // named.
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
        return "no input file";
    }
    constexpr std::string_view OVERRIDE = " was given a disallowed flag override";
    // CLI11's text starts with the flag's name without dashes, so "no-auto was given a disallowed
    // flag override" becomes "--no-auto takes no value".
    if (const auto at = text.find(OVERRIDE); at != std::string::npos) {
        return fmt::format("--{} takes no value", text.substr(0, at));
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr &&
        text.find(" required ") != std::string::npos) {
        return fmt::format("{} needs a value", text.substr(0, text.find(':')));
    }
    return text;
}

// CLI11 reads "--envelope=" as the option without a value and takes the next argument for it,
// so an unset variable in "--envelope=$OUT" would make the recording after it the output. An
// empty value after "=" is refused before CLI11 sees it, with the option's own words.
void refuse_empty_values(const CLI::App &app, std::span<const std::string> args) {
    for (const std::string &arg : args) {
        if (arg == "--")
            return; // what follows are file names
        const std::size_t equals = arg.find('=');
        // Without "=" the position is npos, and npos + 1 wraps to 0, which never equals the size
        // of an argument starting with "--". The one test thus skips both "--wpm" and "--wpm=12"
        // and keeps "--wpm=".
        if (!arg.starts_with("--") || equals + 1 != arg.size())
            continue;
        const std::string name = arg.substr(0, equals);
        const CLI::Option *option = app.get_option_no_throw(name);
        if (option == nullptr || option->get_type_size() == 0)
            continue; // unknown options and flags are told about in their own words
        const bool output = name == "--monitor" || name == "--envelope";
        throw UsageError(
            fmt::format("{} {}", name, output ? "needs a file name" : "needs a value"));
    }
}

// Names the first leftover without its value, so "--foo=3" is reported as '--foo'. The "--"
// separator can be among the leftovers and is no error.
void check_leftovers(const CLI::App &app) {
    for (const std::string &arg : app.remaining()) {
        if (arg != "--") {
            throw UsageError(fmt::format("unknown option '{}'", arg.substr(0, arg.find('='))));
        }
    }
}

void check_inputs(const Options &options) {
    // Only the bare "-" is refused; a file really called that can still be given as "./-".
    const auto dash = std::find(options.inputs.begin(), options.inputs.end(), "-");
    if (dash != options.inputs.end()) {
        throw UsageError("'-' names no file: standard input is not read");
    }
}

void check_outputs(const Options &options) {
    const bool writes = options.monitor_path || options.envelope_path;
    // run() decodes only the first input when an output is asked for, so further inputs would be
    // dropped silently without this check.
    if (writes && options.inputs.size() > 1) {
        throw UsageError("--monitor and --envelope take exactly one input file");
    }
    if (options.monitor_path && options.envelope_path &&
        options.monitor_path->lexically_normal() == options.envelope_path->lexically_normal()) {
        throw UsageError("--monitor and --envelope need different files");
    }
}

// A frequency says its band's kind; with --input it must lie in that kind's band.
void check_carrier(Options &options) {
    if (!options.carrier_hz) {
        return;
    }
    const double hz = *options.carrier_hz;
    // parse_carrier has let through only values from one of the two bands, so whatever is not
    // audio is antenna: 700 gives Audio, 17200 gives Antenna.
    const InputKind in_band =
        hz >= AUDIO_TUNE_MIN && hz <= AUDIO_TUNE_MAX ? InputKind::Audio : InputKind::Antenna;
    if (!options.input) {
        options.input = in_band;
    } else if (*options.input != in_band) {
        const TuningBand &band = tuning_band(*options.input);
        throw UsageError(fmt::format("--carrier must be from {} to {} Hz with --input {}, got {}",
                                     band.min_hz, band.max_hz, input_name(*options.input), hz));
    }
}

// One job per core the machine has, as far as it says.
int default_jobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, and at least one job is needed.
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, MAX_JOBS));
}

} // namespace

Options parse_options(std::span<const std::string> args) {
    Options options;
    // Set before parsing, so that --jobs overwrites it.
    options.jobs = default_jobs();
    std::vector<std::string> inputs;
    CLI::App app(DESCRIPTION, "telmir-decode");
    configure(app, options, inputs);
    // Needs the configured app, because it looks each name up to tell options with a value from
    // flags.
    refuse_empty_values(app, args);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
        options.help = true;
        return options;
    } catch (const CLI::ParseError &error) {
        // An unknown option is named ahead of CLI11's own complaint: "--foo" alone would otherwise
        // be reported as "no input file".
        check_leftovers(app);
        throw UsageError(usage_text(error));
    }
    check_leftovers(app);
    options.inputs.assign(inputs.begin(), inputs.end());
    // The settings follow from the paths, so each signal is asked for exactly when there is a file
    // to write it to.
    options.settings.monitor = options.monitor_path.has_value();
    options.settings.envelope = options.envelope_path.has_value();
    check_inputs(options);
    check_outputs(options);
    check_carrier(options);
    return options;
}

std::string help_text() {
    // Nothing is parsed here, so no callback runs; these two only give configure something to bind
    // to.
    Options options;
    std::vector<std::string> inputs;
    CLI::App app(DESCRIPTION, "telmir-decode");
    configure(app, options, inputs);
    return app.help();
}

} // namespace telmir::decode_cli
