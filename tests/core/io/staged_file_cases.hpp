// Targets a staged file refuses before any work, on every system: `target` under a fresh
// folder, refused with the system's `reason` (or the program's own) and the target named.
#pragma once

#include "telmir/core/io/staged_file.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace telmir::test {

struct StagedRefusal {
    std::function<std::filesystem::path(const std::filesystem::path &folder)> target;
    std::string reason;
};

inline std::vector<StagedRefusal> shared_staged_refusals() {
    namespace fs = std::filesystem;
    return {
        {[](const fs::path &folder) {
             fs::create_directory(folder / "folder");
             return folder / "folder";
         },
         "is a folder"},
    };
}

// Every refusal names its target and leaves nothing behind.
inline void expect_staged_refusals(const std::vector<StagedRefusal> &refusals) {
    namespace fs = std::filesystem;
    for (const StagedRefusal &refusal : refusals) {
        TempDir temp("telmir-staged");
        const fs::path target = refusal.target(temp.path());
        SCOPED_TRACE(target);
        const auto before = std::distance(fs::directory_iterator(temp.path()), {});
        try {
            StagedFile staged(target);
            ADD_FAILURE() << "staged";
        } catch (const SystemFileError &error) {
            EXPECT_EQ(error.reason(), refusal.reason);
            EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), {}), before);
    }
}

} // namespace telmir::test
