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

// The uncompressed content of one member, read front to back; closed when dropped.
class ZipMemberReader {
public:
    ZipMemberReader(zip_file *file, std::string name) noexcept
        : _file(file), _name(std::move(name)) {}
    ~ZipMemberReader();
    ZipMemberReader(const ZipMemberReader &) = delete;
    ZipMemberReader &operator=(const ZipMemberReader &) = delete;

    // Fills `buffer` as far as the content goes; fewer bytes only at its end. Throws
    // std::runtime_error with the library's text (a damaged archive, a wrong checksum).
    std::size_t read(std::span<char> buffer);

private:
    zip_file *_file;
    std::string _name;
};

class ZipArchive {
public:
    // Opens an existing archive. Throws SystemFileError when the file cannot be opened and
    // std::runtime_error with the library's text when it is no ZIP archive.
    explicit ZipArchive(const std::filesystem::path &path);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    std::uint64_t size() const noexcept;
    // The member's name as UTF-8: as stored when its UTF-8 flag is set, else read as code
    // page 437.
    std::string name(std::uint64_t index) const;
    ZipMemberReader open(std::uint64_t index) const;

private:
    zip *_archive;
    std::filesystem::path _path;
};

} // namespace telmir
