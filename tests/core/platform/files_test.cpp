// Files opened by the system: the file named is the file opened, whatever the name's length,
// failures carry the system's reason, and identity tells files apart where names cannot.
#include "telmir/core/platform/files.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace telmir {
namespace {

namespace fs = std::filesystem;

using test::read_bytes;
using test::write_bytes;

// A folder chain under `root` whose full path is `length` bytes long, with the last byte the
// end of a file name: components stay below the system's 255-byte limit.
fs::path long_path(const fs::path &root, std::size_t length) {
    fs::path path = root;
    while (path.string().size() + 1 + 200 < length) {
        path /= std::string(199, 'd');
        fs::create_directory(path);
    }
    const std::size_t rest = length - path.string().size() - 1;
    return path / std::string(rest, 'f');
}

// Names at and beyond the lengths where libraries cut paths short: the sibling one byte
// shorter, a decoy, must never be what is read or written.
TEST(SystemFiles, LongNamesOpenTheFileNamedNotAShorterSibling) {
    for (std::size_t length : {1023U, 1024U, 1025U, 2047U, 4000U}) {
        SCOPED_TRACE(length);
        test::TempDir temp("telmir-files");
        const fs::path path = long_path(temp.path(), length);
        ASSERT_EQ(path.string().size(), length);
        const fs::path decoy = path.string().substr(0, length - 1);
        write_bytes(decoy, "decoy");
        write_bytes(path, "named");

        SystemFile read = open_for_reading(path);
        char bytes[5] = {};
        ASSERT_EQ(::read(read.fd(), bytes, 5), 5);
        EXPECT_EQ(std::string(bytes, 5), "named");
        EXPECT_EQ(read.identity(), identity_of(path));
        EXPECT_NE(read.identity(), identity_of(decoy));

        write_durably(path, "rewritten");
        EXPECT_EQ(read_bytes(path), "rewritten");
        EXPECT_EQ(read_bytes(decoy), "decoy");
    }
}

TEST(SystemFiles, FailuresCarryTheSystemsReasonAndTheFilesName) {
    test::TempDir temp("telmir-files");
    const fs::path missing = temp.path() / "none" / "file";
    try {
        open_for_reading(missing);
        FAIL() << "opened " << missing;
    } catch (const SystemFileError &error) {
        EXPECT_TRUE(error.missing());
        EXPECT_EQ(error.reason(), "No such file or directory");
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open " + missing.string() + ": No such file or directory");
    }
    EXPECT_THROW(write_durably(missing, "x"), SystemFileError);
    EXPECT_THROW(append_to_file(missing, "x"), SystemFileError);
    EXPECT_THROW(create_new_file(missing), SystemFileError);
    EXPECT_THROW(replace_file(temp.path() / "absent", temp.path() / "target"), SystemFileError);

    // A folder on the way that may not be searched: not "missing", and said so. Root passes
    // every permission check, so only an unprivileged run can see it.
    if (geteuid() != 0) {
        const fs::path locked = temp.path() / "locked";
        fs::create_directory(locked);
        write_bytes(locked / "file", "x");
        fs::permissions(locked, fs::perms::owner_read);
        try {
            open_for_reading(locked / "file");
            FAIL() << "opened a file in an unsearchable folder";
        } catch (const SystemFileError &error) {
            EXPECT_FALSE(error.missing());
            EXPECT_EQ(error.reason(), "Permission denied");
        }
    }
}

TEST(SystemFiles, IdentityFollowsTheFileNotTheName) {
    test::TempDir temp("telmir-files");
    const fs::path file = temp.path() / "file";
    write_bytes(file, "x");
    fs::create_hard_link(file, temp.path() / "hard");
    fs::create_symlink(file, temp.path() / "soft");
    fs::copy_file(file, temp.path() / "copy");
    EXPECT_EQ(identity_of(file), identity_of(temp.path() / "hard"));
    EXPECT_EQ(identity_of(file), identity_of(temp.path() / "soft"));
    EXPECT_EQ(identity_of(file),
              identity_of(temp.path() / "." / ".." / temp.path().filename() / "file"));
    EXPECT_NE(identity_of(file), identity_of(temp.path() / "copy"));
    EXPECT_EQ(identity_of(temp.path() / "absent"), std::nullopt);
    EXPECT_FALSE(open_for_reading(file).is_folder());
    EXPECT_TRUE(open_for_reading(temp.path()).is_folder());
}

TEST(SystemFiles, NewFilesNeverReplaceExistingOnes) {
    test::TempDir temp("telmir-files");
    const fs::path file = temp.path() / "file";
    std::optional<SystemFile> created = create_new_file(file);
    ASSERT_TRUE(created);
    created->write("first");
    created->sync_and_close();
    EXPECT_FALSE(created->is_open());
    EXPECT_EQ(create_new_file(file), std::nullopt);
    EXPECT_EQ(read_bytes(file), "first");
}

TEST(SystemFiles, ReplacementAndAppending) {
    test::TempDir temp("telmir-files");
    const fs::path target = temp.path() / "settings.json";
    const fs::path source = temp.path() / "settings.tmp";
    write_bytes(target, "old");
    write_durably(source, "new");
    replace_file(source, target);
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_FALSE(fs::exists(source));

    append_to_file(temp.path() / "log", "a");
    append_to_file(temp.path() / "log", "b");
    EXPECT_EQ(read_bytes(temp.path() / "log"), "ab");
    remove_quietly(temp.path() / "log");
    remove_quietly(temp.path() / "log");
    EXPECT_FALSE(fs::exists(temp.path() / "log"));
    EXPECT_EQ(line_separator(), "\n");
}

// A full device: the failure surfaces with the system's reason, at the write or at the latest
// when the file is made durable.
TEST(SystemFiles, AFullDeviceIsReportedWithTheSystemsReason) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    try {
        write_durably("/dev/full", std::string(1 << 16, 'x'));
        FAIL() << "wrote to /dev/full";
    } catch (const SystemFileError &error) {
        EXPECT_EQ(error.reason(), "No space left on device");
    }
}

} // namespace
} // namespace telmir
