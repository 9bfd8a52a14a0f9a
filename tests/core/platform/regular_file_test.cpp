// Reading a small file whole: only regular files, never more than asked for, never waiting.
#include "telmir/core/platform/regular_file.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on file
// before the read starts.
void write_bytes(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each row is read with a limit of 10: ten bytes still fit, while eleven give too_large and no
// bytes at all, not the first ten.
TEST(RegularFile, ReadsOnlyRegularFilesUpToTheLimit) {
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> make;
        FileRead result;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"ten bytes", [](const fs::path &p) { write_bytes(p, "0123456789"); }, FileRead::done,
         "0123456789"},
        {"empty", [](const fs::path &p) { write_bytes(p, ""); }, FileRead::done, ""},
        {"eleven bytes", [](const fs::path &p) { write_bytes(p, "0123456789A"); },
         FileRead::too_large, ""},
        {"link to a regular file",
         [](const fs::path &p) {
             // The link's target is relative, so it is resolved from the link's own folder and the
             // target must lie beside it.
             write_bytes(p.parent_path() / "target", "linked");
             fs::create_symlink("target", p);
         },
         FileRead::done, "linked"},
        {"missing", [](const fs::path &) {}, FileRead::missing, ""},
        {"dangling link", [](const fs::path &p) { fs::create_symlink("nowhere", p); },
         FileRead::missing, ""},
        {"folder", [](const fs::path &p) { fs::create_directory(p); }, FileRead::not_regular, ""},
        {"FIFO without a writer", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         FileRead::not_regular, ""},
        {"endless device", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); },
         FileRead::not_regular, ""},
        {"in a missing folder", [](const fs::path &) {}, FileRead::missing, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp("telmir-regular-file");
        fs::path file = temp.path() / "file";
        // This row is picked out by its name, so the text here and in the table must stay equal.
        // Its parent folder is not created.
        if (std::string(c.name) == "in a missing folder")
            file = temp.path() / "no" / "file";
        c.make(file);
        // Opening a FIFO for reading normally blocks until a writer comes, so for that row the
        // mere return of this call is part of the check.
        const FileBytes read = read_regular_file(file, 10);
        EXPECT_EQ(read.result, c.result);
        EXPECT_EQ(read.bytes, c.bytes);
    }
    if (geteuid() != 0) { // permissions do not hold back the superuser
        test::TempDir temp("telmir-regular-file");
        write_bytes(temp.path() / "file", "secret");
        // The file exists and is regular but cannot be opened, which must be reported as failed
        // and not as missing.
        fs::permissions(temp.path() / "file", fs::perms::none);
        EXPECT_EQ(read_regular_file(temp.path() / "file", 10).result, FileRead::failed);
    }
}

} // namespace
} // namespace telmir
