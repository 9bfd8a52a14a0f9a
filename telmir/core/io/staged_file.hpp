// A file written under a temporary name beside its target, which takes the target's place only
// once the whole of it is written: a failure anywhere leaves the target as it was.
#pragma once

#include "telmir/core/platform/files.hpp"

#include <filesystem>

namespace telmir {

class StagedFile {
public:
    // Creates the temporary file in the target's folder, so that the final move is a rename on
    // one file system. Throws SystemFileError naming the target when the folder cannot take
    // it or the target exists and is not a regular file (a folder, a device).
    explicit StagedFile(std::filesystem::path target);
    // Removes the temporary file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // The open temporary file, to be written and closed by the caller (once).
    SystemFile take_file();
    // Moves the written temporary file over the target. Throws SystemFileError.
    void commit();

    const std::filesystem::path &target() const noexcept { return _target; }
    const std::filesystem::path &temporary() const noexcept { return _temporary; }

private:
    std::filesystem::path _target;
    std::filesystem::path _temporary;
    SystemFile _file;
    bool _committed = false;
};

} // namespace telmir
