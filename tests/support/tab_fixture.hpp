// Reference fixtures of one case per line, fields separated by tabs.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace telmir::test {

// The lines of tests/fixtures/<relative>, each split into its fields.
inline std::vector<std::vector<std::string>> tab_fixture(const std::string &relative) {
    std::ifstream in(std::filesystem::path(TELMIR_FIXTURES) / relative);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// Bytes written as hexadecimal digits, two per byte.
inline std::string from_hex(const std::string &hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace telmir::test
