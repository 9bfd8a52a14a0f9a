// Arguments and their texts in a Windows command line, as
// `python3 -c 'import subprocess, sys; print(subprocess.list2cmdline(sys.argv[1:]))' ARG`
// writes them (the same CommandLineToArgvW rules).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace telmir::test {

inline const std::vector<std::pair<std::string, std::string>> QUOTED_ARGUMENTS{
    {"", R"("")"},
    {"plain", "plain"},
    {"a b", R"("a b")"},
    {"x\ty", "\"x\ty\""},
    {R"(a"b)", R"(a\"b)"},
    {R"(a\"b)", R"(a\\\"b)"},
    {R"(C:\dir\)", R"(C:\dir\)"},
    {R"(C:\my dir\)", R"("C:\my dir\\")"},
    {R"(a\\b)", R"(a\\b)"},
    {R"(say "hi" \\)", R"("say \"hi\" \\\\")"},
};

} // namespace telmir::test
