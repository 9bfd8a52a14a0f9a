/*
 * Converts the wide command line to UTF-8 arguments, falling back to argv when the system cannot
 * split it.
 */
#include "telmir/core/platform/arguments.hpp"

#include "telmir/core/platform/wide_text_windows.hpp"

#include <windows.h>

#include <shellapi.h>

namespace telmir {

std::vector<std::string> command_line_arguments(int argc, char **argv) {
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        std::vector<std::string> args;
        for (int i = 1; i < count; ++i)
            args.push_back(windows::to_utf8(wide[i]));
        // The array and its strings are one allocation, so one call frees both.
        LocalFree(wide);
        return args;
    }
    if (argc < 1)
        return {};
    return {argv + 1, argv + argc};
}

} // namespace telmir
