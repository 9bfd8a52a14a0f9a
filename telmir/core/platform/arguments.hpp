// The program's command line as the user typed it.
#pragma once

#include <string>
#include <vector>

namespace telmir {

// The arguments after the program name, in UTF-8. On Windows they are taken from the wide
// command line, since `argv` holds them in the ANSI code page, which mangles names outside it.
std::vector<std::string> command_line_arguments(int argc, char **argv);

} // namespace telmir
