// Reading a small file whole without trusting what kind of file it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace telmir {

enum class FileRead {
    done,        // `bytes` holds the whole file
    missing,     // no file of that name
    not_regular, // a folder, FIFO, device or socket: never opened for reading
    too_large,   // more than the limit
    failed,      // any other error (permissions, I/O)
};

struct FileBytes {
    FileRead result = FileRead::failed;
    std::string bytes;
};

// Reads `path` whole when it is a regular file (links followed) of at most `max_bytes`.
// Never waits for a writer on a FIFO and never reads a device without end.
FileBytes read_regular_file(const std::filesystem::path &path, std::size_t max_bytes);

} // namespace telmir
