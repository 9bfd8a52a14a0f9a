// The cases of reading a file whole that are the same on every system: `make` lays out what
// the name `file` (under a fresh folder) leads to, and reading it with a limit of 10 bytes
// gives `result` and `bytes`.
#pragma once

#include "telmir/core/platform/regular_file.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace telmir::test {

struct RegularFileCase {
    const char *name;
    std::filesystem::path file;
    std::function<void(const std::filesystem::path &)> make;
    FileRead result;
    std::string bytes;
};

inline void write_file(const std::filesystem::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<RegularFileCase> shared_regular_file_cases() {
    namespace fs = std::filesystem;
    return {
        {"ten bytes", "file", [](const fs::path &p) { write_file(p, "0123456789"); },
         FileRead::Done, "0123456789"},
        {"empty", "file", [](const fs::path &p) { write_file(p, ""); }, FileRead::Done, ""},
        {"eleven bytes", "file", [](const fs::path &p) { write_file(p, "0123456789A"); },
         FileRead::TooLarge, ""},
        {"missing", "file", [](const fs::path &) {}, FileRead::Missing, ""},
        {"folder", "file", [](const fs::path &p) { fs::create_directory(p); }, FileRead::NotRegular,
         ""},
        {"in a missing folder", fs::path("no") / "file", [](const fs::path &) {}, FileRead::Missing,
         ""},
    };
}

} // namespace telmir::test
