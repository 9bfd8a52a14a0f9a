// Reading a small file whole without trusting what kind of file it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace telmir {

enum class FileRead {
    Done,       // `bytes` holds the whole file
    Missing,    // no file of that name
    NotRegular, // a folder, FIFO, device or socket: never opened for reading
    TooLarge,   // more than the limit
    Failed,     // any other error (permissions, I/O)
};

struct FileBytes {
    FileRead result = FileRead::Failed;
    std::string bytes;
};

// Reads `path` whole when it is a regular file (links followed) of at most `max_bytes`.
// Never waits for a writer on a FIFO and never reads a device without end.
FileBytes read_regular_file(const std::filesystem::path &path, std::size_t max_bytes);

} // namespace telmir
