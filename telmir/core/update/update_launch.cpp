#include "telmir/core/update/update_launch.hpp"

#include "telmir/core/platform/paths.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <utility>

namespace telmir {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DEFAULT_SYSTEM_ROOT = "C:\\Windows";
constexpr std::string_view POWERSHELL = "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

// The packaged build's start-up stage hands its unpacked state to the processes it starts in
// variables under this prefix, and builds a fresh state for them when the reset variable is
// "1". Today's packaged build serves its files from `resources` beside the executable and
// sets none of them; the names are fixed here so that the update script's children never
// inherit such state, whichever start-up stage a build has.
constexpr std::string_view BUNDLE_STATE_PREFIX = "_TELMIR_BUNDLE";
constexpr std::string_view BUNDLE_RESET = "TELMIR_BUNDLE_RESET_ENVIRONMENT";
// Library search paths that a start-up stage moved aside, given back to the children.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> SAVED_LIBRARY_PATHS{{
    {"LD_LIBRARY_PATH", "LD_LIBRARY_PATH_ORIG"},
    {"LIBPATH", "LIBPATH_ORIG"},
}};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::string utf8(const fs::path &path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

void erase_variable(Environment &environment, std::string_view name) {
    std::erase_if(environment,
                  [name](const auto &entry) { return equal_ignoring_case(entry.first, name); });
}

void set_variable(Environment &environment, std::string_view name, std::string value) {
    erase_variable(environment, name);
    environment.emplace_back(std::string(name), std::move(value));
}

} // namespace

fs::path resolved_path(const fs::path &path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return path;
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute : canonical;
}

std::string update_command_line(std::string_view system_root, const fs::path &script,
                                const fs::path &manifest) {
    std::string program(system_root.empty() ? DEFAULT_SYSTEM_ROOT : system_root);
    std::replace(program.begin(), program.end(), '/', '\\');
    while (!program.empty() && program.back() == '\\')
        program.pop_back();
    program += POWERSHELL;
    const std::array<std::string, 8> arguments{program,     "-NoProfile",  "-ExecutionPolicy",
                                               "Bypass",    "-File",       utf8(script),
                                               "-Manifest", utf8(manifest)};
    std::string line;
    for (const std::string &argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += windows_argument(argument);
    }
    return line;
}

ChildProcess launch_update(const fs::path &manifest) {
    const fs::path absolute = fs::absolute(manifest);
    const fs::path staging = absolute.parent_path();
    const Environment environment = independent_environment();
    std::string system_root;
    for (const auto &[name, value] : environment)
        if (equal_ignoring_case(name, "SystemRoot"))
            system_root = value;
    const std::string command = update_command_line(system_root, staging / UPDATE_SCRIPT, absolute);
    // The packaged program searches its own folder for DLLs; PowerShell must not.
    std::optional<DllSearchReset> reset;
    if (run_kind() == RunKind::Packaged)
        reset.emplace();
    return start_independent_process(command, staging.parent_path(), environment);
}

Environment independent_environment(Environment environment) {
    std::erase_if(environment, [](const auto &entry) {
        return starts_ignoring_case(entry.first, BUNDLE_STATE_PREFIX);
    });
    set_variable(environment, BUNDLE_RESET, "1");
    for (const auto &paths : SAVED_LIBRARY_PATHS) {
        const std::string_view saved = paths.second;
        const auto found =
            std::find_if(environment.begin(), environment.end(),
                         [saved](const auto &entry) { return entry.first == saved; });
        if (found != environment.end())
            set_variable(environment, paths.first, found->second);
    }
    return environment;
}

bool remove_legacy_backup(const fs::path &executable) {
    fs::path backup = resolved_path(executable);
    backup += ".bak";
    std::error_code error;
    // Only a file of that name is the backup; a folder is never touched.
    const fs::file_status status = fs::symlink_status(backup, error);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (error || status.type() == fs::file_type::directory)
        return false;
    fs::remove(backup, error);
    return !error;
}

} // namespace telmir
