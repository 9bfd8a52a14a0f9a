// Arguments written into a Windows command line, which the started program splits again with
// CommandLineToArgvW's rules. Pure text rules, the same on every system, so that command lines
// for Windows can be built and checked anywhere.
#pragma once

#include <string>
#include <string_view>

namespace telmir {

// `argument` written so that CommandLineToArgvW gives it back unchanged: enclosed in double
// quotes when it is empty or holds a space or a tab, a double quote inside escaped with a
// backslash, and the backslashes right before a double quote (the enclosing one included)
// doubled; every other character as it is.
std::string windows_argument(std::string_view argument);

} // namespace telmir
