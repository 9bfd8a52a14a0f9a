#include "telmir/core/io/staged_file.hpp"

#include <fmt/format.h>

#include <random>
#include <utility>

namespace telmir {

namespace fs = std::filesystem;

namespace {

constexpr int NAME_ATTEMPTS = 100;

// A short hidden name whatever the target's length, so that a target name near the system's
// limit still leaves room for it.
fs::path temporary_name(const fs::path &folder, std::mt19937 &random) {
    return folder / fmt::format(".telmir-{:08x}.tmp", random());
}

// A name the system refuses (too long, characters the file system does not take) would fail
// only at the final move, after all the work: the name is tried now, created and removed at
// once, before anything is written.
void probe_name(const fs::path &target) {
    try {
        if (create_new_file(target)) {
            remove_quietly(target);
        }
    } catch (const SystemFileError &error) {
        throw SystemFileError("Cannot create", target, error.reason(), error.missing());
    }
}

} // namespace

StagedFile::StagedFile(fs::path target) : _target(std::move(target)) {
    // Only a regular file is ever replaced: a rename over a folder fails at the end of the
    // work, and one over a device or FIFO would put a file in its place.
    std::error_code ignored;
    const fs::file_status status = fs::status(_target, ignored);
    if (fs::is_directory(status)) {
        throw SystemFileError("Cannot replace", _target, "is a folder", false);
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        throw SystemFileError("Cannot replace", _target, "not a regular file", false);
    }
    if (!fs::exists(status)) {
        probe_name(_target);
    }
    const fs::path folder = _target.parent_path().empty() ? fs::path(".") : _target.parent_path();
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const fs::path candidate = temporary_name(folder, random);
        std::optional<SystemFile> file;
        try {
            file = create_new_file(candidate);
        } catch (const SystemFileError &error) {
            throw SystemFileError("Cannot create", _target, error.reason(), error.missing());
        }
        if (file) {
            _temporary = candidate;
            _file = std::move(*file);
            return;
        }
    }
    throw SystemFileError("Cannot create", _target, "no free temporary name beside it", false);
}

StagedFile::~StagedFile() {
    if (!_committed && !_temporary.empty()) {
        _file = SystemFile(); // closed first: an open file cannot be removed everywhere
        remove_quietly(_temporary);
    }
}

SystemFile StagedFile::take_file() {
    return std::move(_file);
}

void StagedFile::commit() {
    replace_file(_temporary, _target);
    _committed = true;
}

} // namespace telmir
