// telmir-decode: decodes recordings with the receive chain of the window's re-analysis.

#include "batch.hpp"
#include "options.hpp"

#include "telmir/core/decode/input_choice.hpp"
#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/i18n/user_error.hpp"
#include "telmir/core/io/recording_reader.hpp"
#include "telmir/core/io/staged_file.hpp"
#include "telmir/core/io/wav_writer.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/standard_streams.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using telmir::decode_cli::Options;
namespace fs = std::filesystem;

constexpr int EXIT_FAILED_FILE = 1;
constexpr int EXIT_USAGE = 2;

// Reporting never throws and never changes the exit code: a standard error that is full or
// closed loses the message, nothing more.
using telmir::decode_cli::print_error;

// Standard output's own failures are found by the final flush.
void print_text(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool flush_stdout() {
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// The decoded text did not reach standard output: the run fails, and `run` says why once.
struct StandardOutputFailed {};

// A failure of an output file; the text names that file, not the input.
class OutputError : public std::runtime_error {
public:
    OutputError(const fs::path &path, const std::string &reason)
        : std::runtime_error(fmt::format("{}: {}", path.string(), reason)) {}
};

// Which file a name will be once written: the file it leads to now, or, for a name not yet
// taken, its folder and last component.
struct Target {
    std::optional<telmir::FileIdentity> file;
    std::optional<telmir::FileIdentity> folder;
    fs::path name;
    bool operator==(const Target &) const = default;
};

Target target_of(const fs::path &path) {
    if (auto file = telmir::identity_of(path)) {
        return {file, std::nullopt, {}};
    }
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (auto found = telmir::identity_of(folder)) {
        return {std::nullopt, found, path.filename()};
    }
    // No such folder: the output will fail anyway, and its name is all there is to compare.
    return {std::nullopt, std::nullopt, fs::absolute(path).lexically_normal()};
}

// Writing an output over the recording being read, or both outputs into one file, would
// destroy the recording or one of the outputs. Decided by the files' identities, never by
// their names, after the input is open.
void refuse_overwriting(const telmir::RecordingReader &reader, const Options &options) {
    const telmir::FileIdentity input = reader.identity();
    for (const auto &output : {options.monitor_path, options.envelope_path}) {
        if (output && telmir::identity_of(*output) == input) {
            throw OutputError(*output, "would overwrite the input file");
        }
    }
    if (options.monitor_path && options.envelope_path &&
        target_of(*options.monitor_path) == target_of(*options.envelope_path)) {
        throw OutputError(*options.envelope_path, "is the same file as the --monitor output");
    }
}

// One output: written under a temporary name beside its target, moved over the target only
// when the whole run succeeded, and removed otherwise.
class Output {
public:
    explicit Output(const fs::path &target) : _staged(_stage(target)) {
        try {
            _writer.emplace(_staged.take_file(), telmir::RATE);
        } catch (const std::runtime_error &e) {
            throw OutputError(target, e.what());
        }
    }

    template <typename Samples> void write(const Samples &samples) {
        try {
            _writer->write(samples);
        } catch (const std::runtime_error &e) {
            throw OutputError(_staged.target(), e.what());
        }
    }

    // Completes the file, made durable: a full disk shows itself here at the latest.
    void finish() {
        try {
            _writer->close();
        } catch (const std::runtime_error &e) {
            throw OutputError(_staged.target(), e.what());
        }
    }

    void commit() {
        try {
            _staged.commit();
        } catch (const telmir::SystemFileError &e) {
            throw OutputError(_staged.target(), "cannot replace the file: " + e.reason());
        }
    }

private:
    static telmir::StagedFile _stage(const fs::path &target);

    telmir::StagedFile _staged;
    std::optional<telmir::FloatWavWriter> _writer;
};

telmir::StagedFile Output::_stage(const fs::path &target) {
    try {
        return telmir::StagedFile(target);
    } catch (const telmir::SystemFileError &e) {
        throw OutputError(target, "cannot create the file: " + e.reason());
    }
}

std::unique_ptr<Output> open_output(const std::optional<fs::path> &path) {
    return path ? std::make_unique<Output>(*path) : nullptr;
}

// Where the decoding of one file reports its text as it comes, so long recordings show
// progress, and how far through the file it is (in the file's own samples).
struct Progress {
    std::function<void(std::string_view)> text;
    std::function<void(std::int64_t done, std::int64_t total)> frames;
};

// The listener's receive frequency, or the tone found in a receiver's audio, which standard
// error names since no one said it.
void tell_tone(const fs::path &input, const Options &options, const telmir::InputChoice &choice) {
    if (choice.input != telmir::InputKind::Audio || options.carrier_hz) {
        return;
    }
    print_error(
        choice.tone
            ? fmt::format("{}: receiver audio, decoded at its strongest keyed tone, {:.0f} Hz",
                          input.string(), choice.carrier_hz)
            : fmt::format("{}: receiver audio without a keyed tone, decoded at {:.0f} Hz",
                          input.string(), choice.carrier_hz));
}

// Decodes one file. The outputs take their places only after every one of them is complete,
// and after the text reached standard output. When the kind or the tone is to be found, the
// file is surveyed for that first (the whole of a short one, stretches of a long one) and then
// read again to decode it.
void decode_file(const fs::path &input, const Options &options, const Progress &progress) {
    auto reader = std::make_unique<telmir::RecordingReader>(input, options.channel);
    refuse_overwriting(*reader, options);
    const auto monitor = open_output(options.monitor_path);
    const auto envelope = open_output(options.envelope_path);
    const telmir::InputRequest request{options.input, options.carrier_hz};
    // Counted in samples at the receiver's rate, the survey's and the decoding's alike.
    const std::int64_t length = reader->frames();
    const std::int64_t surveyed =
        telmir::needs_survey(request, reader->format().rate_hz) ? telmir::survey_length(length) : 0;
    const std::int64_t total = surveyed + length;
    const telmir::InputChoice choice = telmir::choose_input(
        *reader, request, [&](std::int64_t done) { progress.frames(done, total); });
    if (choice.surveyed) {
        reader = std::make_unique<telmir::RecordingReader>(input, options.channel);
    }
    tell_tone(input, options, choice);
    telmir::DecodeSettings settings = options.settings;
    settings.input = choice.input;
    settings.carrier_hz = choice.carrier_hz;
    telmir::ReceivePipeline pipeline(settings);
    std::int64_t decoded = 0;
    telmir::decode_stream(*reader, pipeline, [&](const telmir::DecodedChunk &chunk) {
        if (!chunk.text.empty()) {
            progress.text(chunk.text);
        }
        decoded += static_cast<std::int64_t>(chunk.samples);
        progress.frames(surveyed + decoded, total);
        if (monitor) {
            monitor->write(chunk.monitor);
        }
        if (envelope) {
            envelope->write(chunk.envelope);
        }
    });
    for (Output *output : {monitor.get(), envelope.get()}) {
        if (output) {
            output->finish();
        }
    }
    // Text that standard output lost fails the run like any output: nothing takes its place.
    if ((monitor || envelope) && !flush_stdout()) {
        throw StandardOutputFailed{};
    }
    for (Output *output : {monitor.get(), envelope.get()}) {
        if (output) {
            output->commit();
        }
    }
}

// Prints the file's text and a line break. On failure the reason goes to standard error as one
// line naming the file that failed, a partly printed text is ended with a line break, and the
// result is false.
bool run_one(const fs::path &input, const Options &options, bool with_heading) {
    if (with_heading) {
        print_text(fmt::format("==> {} <==\n", input.string()));
    }
    bool printed = false;
    const Progress progress{[&printed](std::string_view text) {
                                std::fwrite(text.data(), 1, text.size(), stdout);
                                std::fflush(stdout);
                                printed = true;
                            },
                            [](std::int64_t, std::int64_t) {}};
    try {
        decode_file(input, options, progress);
    } catch (const StandardOutputFailed &) {
        return false;
    } catch (const OutputError &e) {
        if (printed) {
            print_text("\n");
        }
        std::fflush(stdout);
        print_error(e.what());
        return false;
    } catch (const telmir::UserError &e) {
        // The reader's texts name the file themselves; a recording cut short has had its
        // text printed, and its outputs are not written.
        if (printed) {
            print_text("\n");
        }
        std::fflush(stdout);
        print_error(telmir::packaged_text(e, "en"));
        return false;
    } catch (const std::exception &e) {
        if (printed) {
            print_text("\n");
        }
        std::fflush(stdout);
        print_error(fmt::format("{}: {}", input.string(), e.what()));
        return false;
    }
    print_text("\n");
    return true;
}

// The same for a file decoded among others on the batch's threads: its text and its failure go
// to the batch's report, which prints them in their turn. No output is written then.
void decode_reporting(const fs::path &input, const Options &options,
                      telmir::decode_cli::FileReport &report) {
    const Progress progress{
        [&report](std::string_view text) { report.add_text(text); },
        [&report](std::int64_t done, std::int64_t total) { report.set_progress(done, total); }};
    try {
        decode_file(input, options, progress);
        report.finish({});
    } catch (const OutputError &e) {
        report.finish(e.what());
    } catch (const telmir::UserError &e) {
        report.finish(telmir::packaged_text(e, "en"));
    } catch (const std::exception &e) {
        report.finish(fmt::format("{}: {}", input.string(), e.what()));
    }
}

int run(const Options &options) {
    bool ok = true;
    if (options.monitor_path || options.envelope_path) {
        // One input, whose outputs wait for its text to reach standard output.
        ok = run_one(options.inputs.front(), options, false);
    } else {
        ok = telmir::decode_cli::run_batch(
            options.inputs, options.jobs,
            [&options](const fs::path &input, telmir::decode_cli::FileReport &report) {
                decode_reporting(input, options, report);
            });
    }
    if (!flush_stdout()) {
        print_error("cannot write the decoded text to standard output");
        return EXIT_FAILED_FILE;
    }
    return ok ? EXIT_SUCCESS : EXIT_FAILED_FILE;
}

int print_help() {
    print_text(telmir::decode_cli::help_text());
    if (!flush_stdout()) {
        print_error("cannot write the help to standard output");
        return EXIT_FAILED_FILE;
    }
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char **argv) {
    telmir::reserve_standard_streams();
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        Options options;
        try {
            options = telmir::decode_cli::parse_options(args);
        } catch (const telmir::decode_cli::UsageError &e) {
            print_error(fmt::format("{} (see telmir-decode --help)", e.what()));
            return EXIT_USAGE;
        }
        return options.help ? print_help() : run(options);
    } catch (const std::exception &e) {
        // Out of memory and the like: still a failure with a reason, never an abort.
        print_error(e.what());
        return EXIT_FAILED_FILE;
    }
}
