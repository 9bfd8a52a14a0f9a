#include "options.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace telmir::decode_cli {

namespace {

constexpr std::array ALLOWED_BANDWIDTHS_HZ{50, 100, 220, 500, 1000};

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
    const double value = parse_number(option, text);
    if (!(value >= low && value <= high)) {
        throw UsageError(
            fmt::format("{} must be from {} to {}{}, got '{}'", option, low, high, unit, text));
    }
    return value;
}

int parse_int_in_range(std::string_view option, const std::string &text, int low, int high) {
    const double value = parse_in_range(option, text, low, high, "");
    if (value != std::trunc(value)) {
        throw UsageError(fmt::format("{} needs a whole number, got '{}'", option, text));
    }
    return static_cast<int>(value);
}

double parse_bandwidth(const std::string &text) {
    const double value = parse_number("--bandwidth", text);
    const bool allowed = std::any_of(ALLOWED_BANDWIDTHS_HZ.begin(), ALLOWED_BANDWIDTHS_HZ.end(),
                                     [value](int hz) { return value == hz; });
    if (!allowed) {
        throw UsageError(fmt::format("--bandwidth must be one of {} Hz, got '{}'",
                                     fmt::join(ALLOWED_BANDWIDTHS_HZ, ", "), text));
    }
    return value;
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

// Applies one option that takes a value.
void apply_value(Options &options, std::string_view name, const std::string &value) {
    DecodeSettings &s = options.settings;
    if (name == "--carrier") {
        s.carrier_hz = parse_in_range(name, value, TUNE_MIN, TUNE_MAX, " Hz");
    } else if (name == "--bandwidth") {
        s.bandwidth_hz = parse_bandwidth(value);
    } else if (name == "--tone") {
        s.tone_hz = parse_in_range(name, value, 400, 1000, " Hz");
    } else if (name == "--gain") {
        s.gain = parse_in_range(name, value, 0, 200, " %") / 100.0;
    } else if (name == "--wpm") {
        s.wpm = parse_int_in_range(name, value, 5, 40);
    } else if (name == "--decoder") {
        s.decoder = parse_decoder(value);
    } else if (name == "--nr") {
        s.nr_level = parse_int_in_range(name, value, 0, 3);
    } else if (name == "--monitor" || name == "--envelope") {
        if (value.empty()) {
            throw UsageError(fmt::format("{} needs a file name", name));
        }
        (name == "--monitor" ? options.monitor_path : options.envelope_path) = value;
    } else {
        throw UsageError(fmt::format("unknown option '{}'", name));
    }
}

bool takes_value(std::string_view name) {
    constexpr std::array<std::string_view, 9> NAMES{"--carrier", "--bandwidth", "--tone",
                                                    "--gain",    "--wpm",       "--decoder",
                                                    "--nr",      "--monitor",   "--envelope"};
    return std::find(NAMES.begin(), NAMES.end(), name) != NAMES.end();
}

void check_outputs(const Options &options) {
    const bool writes = options.monitor_path || options.envelope_path;
    if (writes && options.inputs.size() > 1) {
        throw UsageError("--monitor and --envelope take exactly one input file");
    }
    if (options.monitor_path && options.envelope_path &&
        options.monitor_path->lexically_normal() == options.envelope_path->lexically_normal()) {
        throw UsageError("--monitor and --envelope need different files");
    }
}

} // namespace

Options parse_options(std::span<const std::string> args) {
    Options options;
    bool only_files = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (only_files || arg.size() < 2 || arg[0] != '-') {
            options.inputs.emplace_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--no-auto") {
            options.settings.auto_speed = false;
        } else if (const auto eq = arg.find('='); eq != std::string::npos && arg[1] == '-') {
            const std::string name = arg.substr(0, eq);
            if (name == "--no-auto" || name == "--help") {
                throw UsageError(fmt::format("{} takes no value", name));
            }
            if (!takes_value(name)) {
                throw UsageError(fmt::format("unknown option '{}'", name));
            }
            apply_value(options, name, arg.substr(eq + 1));
        } else if (takes_value(arg)) {
            if (i + 1 == args.size()) {
                throw UsageError(fmt::format("{} needs a value", arg));
            }
            apply_value(options, arg, args[++i]);
        } else {
            throw UsageError(fmt::format("unknown option '{}'", arg));
        }
    }
    if (options.help) {
        return options;
    }
    options.settings.monitor = options.monitor_path.has_value();
    if (options.inputs.empty()) {
        throw UsageError("no input file");
    }
    check_outputs(options);
    return options;
}

std::string help_text() {
    return R"(Usage: telmir-decode [OPTIONS] FILE.wav...

Decodes the Morse code of recordings of the 17.2 kHz carrier: 48 kHz, 16-bit PCM WAV files with
any number of channels, of which the first is decoded. Each file runs through a fresh receive
chain in 2048-sample chunks and its text is printed; with several files, each text follows a
heading with the file's name.

Options:
  --carrier HZ       receive frequency, 16500 to 17900 (default 17200)
  --bandwidth HZ     total passband width: 50, 100, 220, 500 or 1000 (default 220)
  --tone HZ          monitor pitch, 400 to 1000 (default 700)
  --gain PERCENT     input gain, 0 to 200 (default 100)
  --wpm N            speed in words per minute, 5 to 40 (default 12)
  --no-auto          keep the speed fixed at --wpm instead of following the sender
  --decoder KIND     standard (the adaptive decoder of the carrier envelope) or precise (its
                     own narrow-band detector, for weak signals) (default precise)
  --nr LEVEL         noise reduction of the monitor audio, 0 (off) to 3 (default 0);
                     decoding never uses it
  --monitor OUT.wav  write the monitor audio (after noise reduction), 32-bit float mono 48 kHz
  --envelope OUT.wav write the carrier envelope, one value per input sample, 32-bit float mono
  -h, --help         show this help

Exit status: 0 when every file was decoded, 1 when a file could not be read or an output could
not be written, 2 for a command-line error.
)";
}

} // namespace telmir::decode_cli
