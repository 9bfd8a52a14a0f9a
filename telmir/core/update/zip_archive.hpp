// A ZIP archive opened for reading, with member names decoded by the ZIP rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

struct zip;
struct zip_file;

namespace telmir {

// One member of the archive's central directory.
struct ZipMember {
    std::uint64_t index = 0;
    std::string name; // UTF-8
};

// What the central directory declares of a member.
struct ZipEntryInfo {
    std::uint64_t size = 0; // uncompressed bytes
    bool encrypted = false;
};

// The uncompressed content of one member, read front to back; closed when dropped.
class ZipMemberReader {
public:
    ZipMemberReader(zip_file *file, std::string archive, std::string name) noexcept
        : _file(file), _archive(std::move(archive)), _name(std::move(name)) {}
    ~ZipMemberReader();
    ZipMemberReader(const ZipMemberReader &) = delete;
    ZipMemberReader &operator=(const ZipMemberReader &) = delete;

    // Fills `buffer` as far as the content goes; fewer bytes only at its end. Throws
    // UserError naming the archive and the member, the library's text as its detail (a
    // damaged archive, a wrong checksum).
    std::size_t read(std::span<char> buffer);

private:
    zip_file *_file;
    std::string _archive;
    std::string _name;
};

class ZipArchive {
public:
    // Opens an existing archive, only a regular file and never waiting. Throws UserError
    // naming the file and what was found: no such file, a folder or device, no ZIP archive, a
    // damaged directory (the library's words only as the detail).
    explicit ZipArchive(const std::filesystem::path &path);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    std::uint64_t size() const noexcept;
    // The member's name as UTF-8: as stored when its UTF-8 flag is set, else read as code
    // page 437.
    std::string name(std::uint64_t index) const;
    ZipEntryInfo info(std::uint64_t index) const;
    ZipMemberReader open(std::uint64_t index) const;
    // The archive's name as given, for the texts that name it.
    const std::string &display_name() const noexcept { return _name; }

private:
    zip *_archive;
    std::string _name;
};

} // namespace telmir
