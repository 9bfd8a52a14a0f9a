// The settings file on POSIX systems: links, FIFOs and devices at its name, permissions, and
// the system's texts when a save fails.
#include "telmir/core/io/settings_file.hpp"
#include "tests/core/io/settings_file_cases.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

// Lowers the largest file this process may write; a write past it fails (EFBIG) instead of
// raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_before);
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = _before;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_before);
        std::signal(SIGXFSZ, _handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit _before{};
    void (*_handler)(int) = nullptr;
};

TEST(PosixSettingsFile, LinksFifosAndDevicesAreDamagedAndNeverHoldUpLoading) {
    const std::vector<test::SpecialSettingsFile> cases = {
        {"FIFO", [](const fs::path &f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, true, 0},
        {"link to /dev/zero", [](const fs::path &f) { fs::create_symlink("/dev/zero", f); }, true,
         0},
        {"dangling link", [](const fs::path &f) { fs::create_symlink("nowhere.json", f); }, false,
         0},
    };
    for (const test::SpecialSettingsFile &c : cases)
        test::expect_special_settings_file(c);
    if (geteuid() != 0) { // permissions do not hold back the superuser
        test::SettingsRoot temp;
        save_settings(Settings{{"language", "ru"}}, temp.path());
        fs::permissions(temp.path() / "config" / "settings.json", fs::perms::none);
        EXPECT_TRUE(read_settings_file(temp.path()).damaged) << "unreadable";
    }
}

// A link at the temporary name is removed, never written through: the file it leads to (here
// a decoy of a system file) keeps its bytes, and the settings reach settings.json.
TEST(PosixSettingsFile, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        test::SettingsRoot temp;
        const fs::path decoy = temp.path() / "passwd";
        if (!dangling)
            test::write_new_bytes(decoy, "root:x:0:0\n");
        fs::create_directories(temp.path() / "config");
        fs::create_symlink(decoy, temp.path() / "config" / "settings.tmp");
        save_settings(Settings{{"language", "ru"}}, temp.path());
        EXPECT_EQ(load_settings(temp.path()), (Settings{{"language", "ru"}}));
        if (dangling)
            EXPECT_FALSE(fs::exists(decoy)) << "created through the link";
        else
            EXPECT_EQ(read_bytes(decoy), "root:x:0:0\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "config" / "settings.tmp")));
    }
    // Nor through a link to a device that fails every write.
    test::SettingsRoot temp;
    fs::create_directories(temp.path() / "config");
    fs::create_symlink("/dev/full", temp.path() / "config" / "settings.tmp");
    save_settings(Settings{{"language", "ja"}}, temp.path());
    EXPECT_EQ(load_settings(temp.path()), (Settings{{"language", "ja"}}));
}

TEST(PosixSettingsFile, FailedSaveRaisesTheSystemsTextAndKeepsThePreviousFile) {
    {
        SCOPED_TRACE("temporary file cannot be created");
        test::SettingsRoot temp;
        save_settings(Settings{{"language", "ru"}}, temp.path());
        fs::create_directory(temp.path() / "config" / "settings.tmp");
        test::expect_save_fails_keeping(temp.path(), std::strerror(EISDIR));
    }
    {
        SCOPED_TRACE("disk full");
        test::SettingsRoot temp;
        save_settings(Settings{{"language", "ru"}}, temp.path());
        {
            const FileSizeLimit limit(4); // writes past 4 bytes fail, as on a full disk
            test::expect_save_fails_keeping(temp.path(), std::strerror(EFBIG));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "config" / "settings.tmp")))
            << "an empty settings.tmp was left behind";
    }
    if (geteuid() != 0) { // permissions do not hold back the superuser
        SCOPED_TRACE("folder not writable");
        test::SettingsRoot temp;
        save_settings(Settings{{"language", "ru"}}, temp.path());
        fs::permissions(temp.path() / "config", fs::perms::owner_read | fs::perms::owner_exec);
        test::expect_save_fails_keeping(temp.path(), std::strerror(EACCES));
    }
}

} // namespace
} // namespace telmir
