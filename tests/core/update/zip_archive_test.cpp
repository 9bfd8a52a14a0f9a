#include "telmir/core/update/zip_archive.hpp"

#include "telmir/core/i18n/user_error.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "tests/core/update/zip_fixture.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <optional>
#include <stdexcept>

namespace telmir {
namespace {

namespace fs = std::filesystem;
using test::make_zip;

class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of the test's own: other runs of the suite may share the temporary folder.
        _temp.emplace("telmir-zip-test");
        dir = _temp->path();
    }
    void TearDown() override { _temp.reset(); }
    fs::path dir;

private:
    std::optional<test::TempDir> _temp;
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

// Every refusal names the file and says what was found, in the user's language; the library's
// words only as the detail.
TEST_F(ZipArchiveTest, FailuresNameTheFileAndWhatWasFound) {
    write_durably(dir / "not.zip", "this is no archive");
    // An archive whose one central directory size field reads 0xFFFFFFFF: the library's own
    // text for it is "No such file".
    make_zip(dir / "sized.zip", {{"TELMIR.exe", "MZ program"}});
    std::string bytes = test::read_bytes(dir / "sized.zip");
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    bytes.replace(central + 20, 4, "\xFF\xFF\xFF\xFF"); // compressed size
    write_durably(dir / "sized.zip", bytes);
    ASSERT_EQ(mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::string english; // after "<path>: "
    } cases[] = {
        {dir / "not.zip", "not a ZIP file"},
        {dir / "missing.zip", "No such file or directory"},
        {dir, "is a folder, not a ZIP file"},
        {"/dev/zero", "not a regular file (a FIFO, device or socket), not a ZIP file"},
        {dir / "fifo.zip", "not a regular file (a FIFO, device or socket), not a ZIP file"},
    };
    for (const auto &c : cases) {
        try {
            const ZipArchive archive(c.path);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const UserError &error) {
            EXPECT_EQ(packaged_text(error, "en"), c.path.string() + ": " + c.english);
        }
    }
    try {
        const ZipArchive archive(dir / "sized.zip");
        std::array<char, 64> chunk{};
        while (archive.open(0).read(chunk) == chunk.size()) {
        }
        ADD_FAILURE() << "read";
    } catch (const UserError &error) {
        const std::string text = packaged_text(error, "en");
        EXPECT_TRUE(text.starts_with((dir / "sized.zip").string() + ": the ZIP's directory is "
                                                                    "damaged"))
            << text;
    }
}

} // namespace
} // namespace telmir
