#include "telmir/core/update/zip_archive.hpp"

#include "telmir/core/i18n/user_error.hpp"
#include "telmir/core/platform/files.hpp"

#include <zip.h>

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

// Opened by the system layer, so that a Windows name of any characters works and only a
// regular file is read: a folder or a device is named as such, a FIFO never waited on.
SystemFile open_archive_file(const std::filesystem::path &path, const std::string &name) {
    try {
        return open_regular_file(path);
    } catch (const NotRegularFile &error) {
        if (error.is_folder())
            throw UserError(tr_source("{name} はフォルダーです。ZIPファイルを選んでください。"),
                            {{"name", name}});
        throw UserError(tr_source("{name} は通常のファイルではありません（FIFO・デバイスなど）。"
                                  "ZIPファイルを選んでください。"),
                        {{"name", name}});
    } catch (const SystemFileError &error) {
        throw UserError(tr_source("{name} を開けません: {detail}"),
                        {{"name", name}, {"detail", error.reason()}});
    }
}

// What the library found wrong with the file, in the user's words.
UserError open_failure(const std::string &name, int code) {
    if (code == ZIP_ER_NOZIP)
        return UserError(tr_source("{name} はZIPファイルではありません。"), {{"name", name}});
    // A size or an offset of the directory that leads nowhere reads as "No such file" or
    // "Zip archive inconsistent" in the library's words.
    if (code == ZIP_ER_INCONS || code == ZIP_ER_NOENT || code == ZIP_ER_SEEK ||
        code == ZIP_ER_CRC || code == ZIP_ER_EOF)
        return UserError(tr_source("{name}: ZIPの目次（セントラルディレクトリ）が壊れています"
                                   "（{detail}）。"),
                         {{"name", name}, {"detail", error_text(code)}});
    return UserError(tr_source("{name}: ZIPファイルとして読めません（{detail}）。"),
                     {{"name", name}, {"detail", error_text(code)}});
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
            throw UserError(
                tr_source("{name}: ZIP内の {member} を読めません（{detail}）。"),
                {{"name", _archive}, {"member", _name}, {"detail", zip_file_strerror(_file)}});
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

ZipArchive::ZipArchive(const std::filesystem::path &path) : _name(path.string()) {
    // The library takes the descriptor over only when it accepts the file.
    SystemFile file = open_archive_file(path, _name);
    int code = 0;
    _archive = zip_fdopen(file.fd(), 0, &code);
    if (_archive == nullptr)
        throw open_failure(_name, code);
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
        throw open_failure(_name, zip_error_code_zip(zip_get_error(_archive)));
    return name;
}

ZipEntryInfo ZipArchive::info(std::uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(_archive, index, 0, &stat) != 0)
        throw open_failure(_name, zip_error_code_zip(zip_get_error(_archive)));
    ZipEntryInfo info;
    info.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    info.encrypted =
        (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
    return info;
}

ZipMemberReader ZipArchive::open(std::uint64_t index) const {
    std::string member = name(index);
    zip_file *file = zip_fopen_index(_archive, index, 0);
    if (file == nullptr)
        throw UserError(tr_source("{name}: ZIP内の {member} を読めません（{detail}）。"),
                        {{"name", _name}, {"member", member}, {"detail", zip_strerror(_archive)}});
    return ZipMemberReader(file, _name, std::move(member));
}

} // namespace telmir
