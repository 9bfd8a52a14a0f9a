#include "telmir/core/io/close_failures.hpp"

#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/regular_file.hpp"

#include <utility>

namespace telmir {

namespace fs = std::filesystem;

namespace {

// A note holds a few lines; anything larger is none the program wrote.
constexpr std::size_t MAX_NOTE_BYTES = 64 * 1024;

fs::path note_path(const fs::path &root) {
    return root / "config" / "close_failures.txt";
}

} // namespace

void keep_close_failures(const fs::path &root, std::string_view text) noexcept {
    try {
        write_new_durably(note_path(root), text);
        return;
    } catch (const std::exception &) {
        // Most often a full disk: a new empty file still fits where its text does not.
    }
    try {
        create_new_file(note_path(root));
    } catch (const std::exception &) {
    }
}

std::optional<std::string> take_close_failures(const fs::path &root) {
    FileBytes note = read_regular_file(note_path(root), MAX_NOTE_BYTES);
    if (note.result == FileRead::Missing)
        return std::nullopt;
    remove_quietly(note_path(root));
    if (note.result != FileRead::Done)
        return std::string();
    return std::move(note.bytes);
}

} // namespace telmir
