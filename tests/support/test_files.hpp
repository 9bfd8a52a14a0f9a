// Files and folders for tests: temporary data roots and the stored reference fixtures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace telmir::test {

// A fresh folder under the system's temporary folder, for the owner alone, removed with its
// content afterwards, also when a test took away its write permissions. Made by the standard
// library, so that the Windows tests have it too.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "telmir") {
        namespace fs = std::filesystem;
        std::random_device seed;
        std::mt19937_64 random((std::uint64_t{seed()} << 32) | seed());
        const fs::path parent = fs::temp_directory_path();
        for (int attempt = 0; attempt < 100 && _path.empty(); ++attempt) {
            char suffix[17];
            std::snprintf(suffix, sizeof suffix, "%016llx",
                          static_cast<unsigned long long>(random()));
            const fs::path candidate = parent / (prefix + "-" + suffix);
            if (fs::create_directory(candidate)) {
                fs::permissions(candidate, fs::perms::owner_all);
                _path = candidate;
            }
        }
        if (_path.empty()) {
            throw std::runtime_error("Cannot make a temporary folder in " + parent.string());
        }
    }
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(_path, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(_path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return _path; }

private:
    std::filesystem::path _path;
};

inline std::string read_bytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `bytes` as the whole content of `path`, replacing what was there; its folders are made
// as needed.
inline void write_bytes(const std::filesystem::path &path, std::string_view bytes) {
    if (!path.parent_path().empty())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace telmir::test
