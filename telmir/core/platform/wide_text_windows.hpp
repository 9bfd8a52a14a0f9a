// Text between the program (UTF-8) and the Windows interfaces (UTF-16); Windows files only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace telmir::windows {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The name to hand the system's file calls for `path`: the path itself, or for a name near
// MAX_PATH or longer its full path in the \\?\ form, the only one that reaches such a
// file on a Windows whose long paths are not enabled for the program.
std::wstring system_path(const std::filesystem::path &path);

// The system's own text for an error code of GetLastError, in UTF-8, without a line break.
std::string system_message(unsigned long code);

} // namespace telmir::windows
