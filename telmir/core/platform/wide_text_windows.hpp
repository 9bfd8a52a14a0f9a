// Text between the program (UTF-8) and the Windows interfaces (UTF-16); Windows files only.
#pragma once

#include <string>
#include <string_view>

namespace telmir::windows {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's own text for an error code of GetLastError, in UTF-8, without a line break.
std::string system_message(unsigned long code);

} // namespace telmir::windows
