// Starting a program that outlives this one, and the process state such a start depends on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace telmir {

// A process environment as NAME, VALUE pairs, in the order the system gave them.
using Environment = std::vector<std::pair<std::string, std::string>>;

// A started child that nobody waits for: only its process id is known.
struct ChildProcess {
    std::uint64_t id = 0;
};

// This process's environment, UTF-8.
Environment process_environment();

// This process's id.
std::uint64_t current_process_id() noexcept;

// Whether `start_independent_process` can start anything here: only Windows runs Windows
// command lines such as the update script's.
bool can_start_windows_command_lines() noexcept;

// Starts the Windows `command_line` (its first argument is the program) with `working_dir`
// as its working directory and exactly `environment`, in a process group of its own
// (CREATE_NEW_PROCESS_GROUP), and returns without waiting; a console program gets a console
// window of its own. Throws std::runtime_error with the system's text; everywhere but
// Windows it always throws.
ChildProcess start_independent_process(const std::string &command_line,
                                       const std::filesystem::path &working_dir,
                                       const Environment &environment);

// For as long as it lives, the system's default DLL search order instead of the folder the
// program may have set for itself, so that a child started meanwhile does not load the
// program's own copies of system libraries. The folder that was set comes back when it ends,
// whatever happened in between. Does nothing except on Windows.
class DllSearchReset {
public:
    DllSearchReset() noexcept;
    ~DllSearchReset();
    DllSearchReset(const DllSearchReset &) = delete;
    DllSearchReset &operator=(const DllSearchReset &) = delete;

private:
    // Only the Windows side uses them.
    [[maybe_unused]] std::wstring _saved;
    [[maybe_unused]] bool _reset = false;
};

} // namespace telmir
