/*
 * Checks ZipArchive against real files: how entry names are decoded, how a member is read piece by
 * piece, and which errors a non-archive and a missing file raise. The fixture gives the running
 * test an empty directory and deletes it afterwards. Archives come from make_zip; write_durably
 * puts down bytes that the ZIP library would not write itself.
 */
#include "telmir/core/update/zip_archive.hpp"

#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "tests/core/update/zip_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace telmir {
namespace {

namespace fs = std::filesystem;
using test::make_zip;

class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name is part of the path, so remove_all in one test cannot delete the files of
        // another.
        dir = fs::temp_directory_path() /
              ("telmir-zip-test-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// The ZIP rule: the UTF-8 flag decides, not whether the bytes happen to be valid UTF-8.
TEST_F(ZipArchiveTest, NamesAreUtf8OnlyWhenFlaggedElseCodePage437) {
    const fs::path zip = dir / "names.zip";
    make_zip(zip, {
                      {"\x8e\x81/TELMIR.exe", "", false, ZIP_FL_ENC_CP437},
                      {"\xb0\xb1.txt", "", false, ZIP_FL_ENC_CP437},
                      {"\xe6\xb8\xac\xe5\xae\x9a.txt", "", false, ZIP_FL_ENC_UTF_8},
                      {"plain/readme.txt", "", false, ZIP_FL_ENC_GUESS},
                  });
    // The library writes no code page 437 name that is valid UTF-8, so one is put in by hand
    // (in the local header and the central directory; names are outside the checksum).
    std::string bytes = read_regular_file(zip, 1 << 20).bytes;
    // Two bytes replace two bytes, so the lengths and offsets in the ZIP headers stay right. A
    // replaced match is gone, so searching again from the same position moves on to the next one.
    for (auto at = bytes.find("\xb0\xb1.txt"); at != std::string::npos;
         at = bytes.find("\xb0\xb1.txt", at))
        bytes.replace(at, 2, "\xc3\xa9");
    write_durably(zip, bytes);
    const ZipArchive archive(zip);
    ASSERT_EQ(archive.size(), 4U);
    EXPECT_EQ(archive.name(0), "Äü/TELMIR.exe");
    EXPECT_EQ(archive.name(1), "├⌐.txt");
    EXPECT_EQ(archive.name(2), "測定.txt");
    EXPECT_EQ(archive.name(3), "plain/readme.txt");
}

TEST_F(ZipArchiveTest, ReadsContentInPieces) {
    std::string content;
    // 7 and 256 share no factor, so the bytes run through all 256 values, zero included.
    for (int i = 0; i < 100000; ++i)
        content += static_cast<char>(i * 7);
    const fs::path zip = dir / "content.zip";
    make_zip(zip, {{"a.bin", content}});
    const ZipArchive archive(zip);
    ZipMemberReader reader = archive.open(0);
    std::array<char, 4096> chunk{};
    std::string read;
    // Only the n bytes just read are appended, as the rest of the chunk may hold older data; a
    // return of 0 ends the loop.
    while (const std::size_t n = reader.read(chunk))
        read.append(chunk.data(), n);
    EXPECT_EQ(read, content);
}

TEST_F(ZipArchiveTest, FailuresCarryTheSystemsText) {
    write_durably(dir / "not.zip", "this is no archive");
    try {
        const ZipArchive archive(dir / "not.zip");
        FAIL() << "opened";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find("Not a zip archive"), std::string::npos)
            << error.what();
    }
    try {
        const ZipArchive archive(dir / "missing.zip");
        FAIL() << "opened";
    } catch (const SystemFileError &error) {
        EXPECT_TRUE(error.missing());
    }
}

} // namespace
} // namespace telmir
