#include "telmir/core/platform/quoted_arguments.hpp"

namespace telmir {

std::string windows_argument(std::string_view argument) {
    const bool enclose = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    std::string text;
    if (enclose)
        text += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '"')
            text.append(backslashes + 1, '\\'); // doubles the run, then escapes the quote
        backslashes = c == '\\' ? backslashes + 1 : 0;
        text += c;
    }
    if (enclose) {
        text.append(backslashes, '\\'); // so the closing quote is not escaped
        text += '"';
    }
    return text;
}

} // namespace telmir
