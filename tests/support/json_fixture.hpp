// JSON reference fixtures below tests/fixtures.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace telmir::test {

// A JSON fixture below tests/fixtures, e.g. load_json_fixture("filters/chain.json").
inline nlohmann::json load_json_fixture(const std::string &relative) {
    std::ifstream in(std::filesystem::path(TELMIR_FIXTURES) / relative);
    if (!in) {
        throw std::runtime_error("missing fixture " + relative);
    }
    return nlohmann::json::parse(in);
}

} // namespace telmir::test
