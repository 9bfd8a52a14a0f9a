// Files opened by the system itself, with the full path and the system's own error texts, and
// files replaced in one step so that a reader never finds one half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace telmir {

// A failure of the system to open, write or move a file. The text names the action and the
// file ("Cannot write /x/settings.tmp: No space left on device"); `reason` is the system's own
// part alone, for callers that name the file themselves.
class SystemFileError : public std::runtime_error {
public:
    SystemFileError(std::string_view action, const std::filesystem::path &path, std::string reason,
                    bool missing)
        : std::runtime_error(std::string(action) + " " + path.string() + ": " + reason),
          _reason(std::move(reason)), _missing(missing) {}
    const std::string &reason() const noexcept { return _reason; }
    // No file or folder of that name (as opposed to one that exists but cannot be used).
    bool missing() const noexcept { return _missing; }

private:
    std::string _reason;
    bool _missing;
};

// A name that leads to something other than a regular file: a folder, FIFO, device or socket,
// which a reader of files never opens (a FIFO would wait for a writer, a device never end).
class NotRegularFile : public SystemFileError {
public:
    NotRegularFile(std::string_view action, const std::filesystem::path &path, bool folder)
        : SystemFileError(action, path, folder ? "is a folder" : "not a regular file", false),
          _folder(folder) {}
    bool is_folder() const noexcept { return _folder; }

private:
    bool _folder;
};

// Which file a name leads to: two names lead to the same file exactly when their identities
// are equal, whatever links, case rules or lengths the names have.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// An open file of the system: a descriptor (the C runtime's on Windows) that libraries such as
// libsndfile take over. Closed when dropped, unless released.
class SystemFile {
public:
    SystemFile() = default;
    // Takes over `fd` (none when negative), opened under `path`, which error texts name.
    SystemFile(int fd, std::filesystem::path path) noexcept : _fd(fd), _path(std::move(path)) {}
    ~SystemFile();
    SystemFile(SystemFile &&other) noexcept : _fd(other.release()), _path(std::move(other._path)) {}
    SystemFile &operator=(SystemFile &&other) noexcept;
    SystemFile(const SystemFile &) = delete;
    SystemFile &operator=(const SystemFile &) = delete;

    int fd() const noexcept { return _fd; }
    const std::filesystem::path &path() const noexcept { return _path; }
    bool is_open() const noexcept { return _fd >= 0; }
    // Hands the descriptor over; this object no longer closes it.
    int release() noexcept;
    // A second descriptor of the same open file (sharing its position), for a library that
    // closes what it is given whenever it likes: this object's own stays open and closes
    // exactly once. Throws SystemFileError.
    SystemFile duplicate() const;

    // Writes all bytes at the file's position. Throws SystemFileError.
    void write(std::string_view bytes);
    // Reads up to `size` bytes at `offset` without moving the file's position (which a
    // library reading through the descriptor relies on); fewer only at the end of the file.
    // Throws SystemFileError.
    std::size_t read_at(std::uint64_t offset, char *buffer, std::size_t size) const;
    FileIdentity identity() const;
    bool is_folder() const;
    // Makes what was written durable, then closes. Throws SystemFileError (a full disk can
    // show itself only here).
    void sync_and_close();
    // Closes, reporting what the system reports. Throws SystemFileError.
    void close();

private:
    int _fd = -1;
    std::filesystem::path _path;
};

// Opens an existing file for reading. Throws SystemFileError.
SystemFile open_for_reading(const std::filesystem::path &path);

// Opens an existing regular file (links followed) for reading, never waiting: a FIFO without
// a writer or a device is refused at once, before anything is read. Throws NotRegularFile
// for a folder, FIFO, device or socket, SystemFileError for any other failure.
SystemFile open_regular_file(const std::filesystem::path &path);

// Opens `path` for writing, created when missing and emptied when not. Throws SystemFileError.
SystemFile open_for_writing(const std::filesystem::path &path);

// Creates `path` for reading and writing, only if no file of that name exists; no value when
// one does. Throws NotRegularFile for a name that is a device's on Windows (NUL, CON),
// SystemFileError for any other failure.
std::optional<SystemFile> create_new_file(const std::filesystem::path &path);

// The identity of the file a name leads to, links followed; no value when there is none.
std::optional<FileIdentity> identity_of(const std::filesystem::path &path);

// Writes all bytes to `path` (created or truncated) and makes them durable before returning.
// Throws SystemFileError.
void write_durably(const std::filesystem::path &path, std::string_view bytes);

// Writes all bytes to a new file at `path`, made durable before returning. Whatever had that
// name (a file left by an earlier failure, or a link someone put there) is removed first and
// never followed, so the bytes land in this new file alone; on a failure the new file is
// removed again. Throws SystemFileError.
void write_new_durably(const std::filesystem::path &path, std::string_view bytes);

// Replaces `target` by `source` in one step and makes the move durable. Throws SystemFileError.
void replace_file(const std::filesystem::path &source, const std::filesystem::path &target);

// Appends bytes to `path`, creating it when missing. Throws SystemFileError.
void append_to_file(const std::filesystem::path &path, std::string_view bytes);

// Appends bytes to `path` only when that name is a regular file of its own: not a link, not a
// second name of another file, not a FIFO, device or folder; creates it when missing. Returns
// false, having written nothing, when something else has the name. Throws SystemFileError.
bool append_to_own_file(const std::filesystem::path &path, std::string_view bytes);

// Removes a file if it is there; reports nothing, for clearing up after a failure.
void remove_quietly(const std::filesystem::path &path) noexcept;

// The platform's line separator for text files: "\r\n" on Windows, "\n" elsewhere.
std::string_view line_separator() noexcept;

} // namespace telmir
