#include "telmir/core/update/zip_archive.hpp"

#include "telmir/core/platform/files.hpp"

#include <zip.h>

#include <stdexcept>
#include <utility>

namespace telmir {

namespace {

std::string error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

} // namespace

ZipMemberReader::~ZipMemberReader() {
    zip_fclose(_file);
}

std::size_t ZipMemberReader::read(std::span<char> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const zip_int64_t n = zip_fread(_file, buffer.data() + done, buffer.size() - done);
        if (n < 0)
            throw std::runtime_error("Cannot read " + _name + ": " + zip_file_strerror(_file));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

ZipArchive::ZipArchive(const std::filesystem::path &path) : _path(path) {
    // Opened by the system layer, so that a Windows name of any characters works; the library
    // takes the descriptor over only when it accepts the file.
    SystemFile file = open_for_reading(path);
    int code = 0;
    _archive = zip_fdopen(file.fd(), 0, &code);
    if (_archive == nullptr)
        throw std::runtime_error(path.string() + ": " + error_text(code));
    file.release();
}

ZipArchive::~ZipArchive() {
    // Opened for reading only: nothing is written back, so closing cannot fail.
    zip_discard(_archive);
}

std::uint64_t ZipArchive::size() const noexcept {
    const zip_int64_t n = zip_get_num_entries(_archive, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::string ZipArchive::name(std::uint64_t index) const {
    // The strict reading is the ZIP rule itself: the stored bytes when the member's UTF-8 flag
    // is set, code page 437 converted to UTF-8 otherwise. (The default would take any name
    // that happens to be valid UTF-8 as UTF-8.)
    const char *name = zip_get_name(_archive, index, ZIP_FL_ENC_STRICT);
    if (name == nullptr)
        throw std::runtime_error(_path.string() + ": " + zip_strerror(_archive));
    return name;
}

ZipMemberReader ZipArchive::open(std::uint64_t index) const {
    std::string member = name(index);
    zip_file *file = zip_fopen_index(_archive, index, 0);
    if (file == nullptr)
        throw std::runtime_error("Cannot read " + member + ": " + zip_strerror(_archive));
    return ZipMemberReader(file, std::move(member));
}

} // namespace telmir
