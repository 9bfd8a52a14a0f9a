// telmir-decode: decodes recordings with the receive chain of the window's WAV re-analysis.

#include "options.hpp"

#include "telmir/core/decode/receive_pipeline.hpp"
#include "telmir/core/io/wav_reader.hpp"
#include "telmir/core/io/wav_writer.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

using telmir::decode_cli::Options;

constexpr int EXIT_FAILED_FILE = 1;
constexpr int EXIT_USAGE = 2;

void print_error(const std::string &message) {
    fmt::print(stderr, "telmir-decode: {}\n", message);
}

// Writing an output over the recording being read would destroy the recording.
void refuse_overwriting_input(const std::filesystem::path &input,
                              const std::optional<std::filesystem::path> &output) {
    std::error_code ec;
    if (output && std::filesystem::equivalent(input, *output, ec)) {
        throw std::runtime_error(
            fmt::format("{}: would overwrite the input file", output->string()));
    }
}

// Opens an output file; its errors name the file, since they are not about the input.
std::optional<telmir::FloatWavWriter>
open_output(const std::optional<std::filesystem::path> &path) {
    if (!path) {
        return std::nullopt;
    }
    try {
        return std::optional<telmir::FloatWavWriter>(std::in_place, *path, telmir::RATE);
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(fmt::format("{}: {}", path->string(), e.what()));
    }
}

void close_output(std::optional<telmir::FloatWavWriter> &writer,
                  const std::optional<std::filesystem::path> &path) {
    if (!writer) {
        return;
    }
    try {
        writer->close();
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(fmt::format("{}: {}", path->string(), e.what()));
    }
}

// Decodes one file, printing its text as it comes so long recordings show progress; `printed`
// tells the caller whether a line was started, also when this throws half-way.
void decode_file(const std::filesystem::path &input, const Options &options, bool &printed) {
    telmir::WavReader reader(input);
    refuse_overwriting_input(input, options.monitor_path);
    refuse_overwriting_input(input, options.envelope_path);
    auto monitor = open_output(options.monitor_path);
    auto envelope = open_output(options.envelope_path);

    telmir::DecodeSession session(options.settings);
    telmir::decode_stream(reader, session, [&](const telmir::DecodedChunk &chunk) {
        if (!chunk.text.empty()) {
            std::fwrite(chunk.text.data(), 1, chunk.text.size(), stdout);
            std::fflush(stdout);
            printed = true;
        }
        if (monitor) {
            monitor->write(chunk.monitor);
        }
        if (envelope) {
            envelope->write(chunk.envelope);
        }
    });
    close_output(monitor, options.monitor_path);
    close_output(envelope, options.envelope_path);
}

// Prints the file's text and a line break. On failure the reason goes to standard error as one
// line, a partly printed text is ended with a line break, and the result is false.
bool run_one(const std::filesystem::path &input, const Options &options, bool with_heading) {
    if (with_heading) {
        fmt::print("==> {} <==\n", input.string());
    }
    bool printed = false;
    try {
        decode_file(input, options, printed);
    } catch (const std::exception &e) {
        if (printed) {
            std::fputs("\n", stdout);
        }
        std::fflush(stdout);
        print_error(fmt::format("{}: {}", input.string(), e.what()));
        return false;
    }
    std::fputs("\n", stdout);
    return true;
}

int run(const Options &options) {
    const bool several = options.inputs.size() > 1;
    bool ok = true;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        if (i > 0) {
            std::fputs("\n", stdout);
        }
        ok = run_one(options.inputs[i], options, several) && ok;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        print_error("cannot write the decoded text to standard output");
        return EXIT_FAILED_FILE;
    }
    return ok ? EXIT_SUCCESS : EXIT_FAILED_FILE;
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    try {
        options = telmir::decode_cli::parse_options(args);
    } catch (const telmir::decode_cli::UsageError &e) {
        print_error(fmt::format("{} (see telmir-decode --help)", e.what()));
        return EXIT_USAGE;
    }
    if (options.help) {
        fmt::print("{}", telmir::decode_cli::help_text());
        return EXIT_SUCCESS;
    }
    return run(options);
}
