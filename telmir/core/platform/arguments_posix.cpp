/*
 * Copies the arguments after the program name unchanged; argc below 1 gives none.
 */
#include "telmir/core/platform/arguments.hpp"

namespace telmir {

std::vector<std::string> command_line_arguments(int argc, char **argv) {
    if (argc < 1)
        return {};
    return {argv + 1, argv + argc};
}

} // namespace telmir
