// Distribution ZIPs made in the test with the same library the program reads them with.
#pragma once

#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace telmir::test {

struct ZipEntry {
    std::string name;
    std::string content;
    bool directory = false;
    zip_flags_t encoding = ZIP_FL_ENC_GUESS;
    bool encrypted = false; // AES-256 with a password the program never has
};

inline void make_zip(const std::filesystem::path &path, const std::vector<ZipEntry> &entries) {
    int code = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << code;
    for (const ZipEntry &entry : entries) {
        if (entry.directory) {
            ASSERT_GE(zip_dir_add(archive, entry.name.c_str(), entry.encoding), 0);
            continue;
        }
        zip_source_t *source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, entry.encoding);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        // Stored, so that a test can find and damage the content in the file.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (entry.encrypted) {
            ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index),
                                              ZIP_EM_AES_256, "secret"),
                      0)
                << zip_strerror(archive);
        }
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

} // namespace telmir::test
