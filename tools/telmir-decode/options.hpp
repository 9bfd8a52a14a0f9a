#pragma once

#include "telmir/core/decode/receive_pipeline.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace telmir::decode_cli {

// A command line that cannot be run as given; the text says what is wrong (exit code 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    DecodeSettings settings; // its kind and receive frequency are chosen per file
    // What the command line said of the kind and the frequency; a frequency alone says the
    // kind of its band.
    std::optional<InputKind> input;
    std::optional<double> carrier_hz;
    std::optional<std::filesystem::path> monitor_path;
    std::optional<std::filesystem::path> envelope_path;
    std::vector<std::filesystem::path> inputs;
    int channel = 0; // of every input, 0 = the first
    int jobs = 1;    // files decoded at once
    bool help = false;
};

// Parses the arguments after the program name. Throws UsageError.
Options parse_options(std::span<const std::string> args);

std::string help_text();

} // namespace telmir::decode_cli
