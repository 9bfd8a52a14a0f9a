// Opening a folder starts the desktop's opener with the folder and never waits for it.
#include "telmir/core/platform/open_folder.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace telmir {
namespace {

namespace fs = std::filesystem;

// Puts a stand-in opener first on PATH for the test's life.
class FakeOpener {
public:
    // The old PATH is copied before anything changes it, so the destructor can put it back. PATH
    // has to be set at this point, because a std::string cannot be built from a null getenv
    // result.
    FakeOpener(const fs::path &bin, const std::string &body) : _old_path(getenv("PATH")) {
        fs::create_directories(bin);
        for (const char *name : {"xdg-open", "open"}) {
            // The stream is a temporary, closed at the end of this statement. The script is
            // therefore flushed and no longer open for writing when it is run.
            std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
            fs::permissions(bin / name, fs::perms::owner_all);
        }
        setenv("PATH", (bin.string() + ":" + _old_path).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", _old_path.c_str(), 1); }
    FakeOpener(const FakeOpener &) = delete;
    FakeOpener &operator=(const FakeOpener &) = delete;

private:
    std::string _old_path;
};

// Polls for about five seconds at most, 500 rounds of 10 ms, and looks once more after the last
// sleep.
bool wait_for(const fs::path &file) {
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

TEST(OpenFolder, StartsTheOpenerWithTheFolderAsItsOnlyArgument) {
    test::TempDir temp("telmir-open-folder");
    // A shell given this name unquoted would split it at the spaces and the semicolon, and would
    // run the touch.
    const fs::path folder = temp.path() / "rec data; $(touch injected)";
    fs::create_directory(folder);
    const fs::path seen = temp.path() / "seen";
    // The script writes to a .part file and renames it, so `seen` exists only once its text is
    // whole.
    const FakeOpener opener(temp.path() / "bin",
                            "printf '%s|%s' \"$#\" \"$1\" > '" + seen.string() + ".part' && mv '" +
                                seen.string() + ".part' '" + seen.string() + "'");
    EXPECT_TRUE(open_folder(folder));
    ASSERT_TRUE(wait_for(seen));
    EXPECT_EQ(test::read_bytes(seen), "1|" + folder.string());
    EXPECT_FALSE(fs::exists("injected"));
}

TEST(OpenFolder, DoesNotWaitForTheOpener) {
    test::TempDir temp("telmir-open-folder");
    const fs::path done = temp.path() / "done";
    const FakeOpener opener(temp.path() / "bin", "sleep 3; touch '" + done.string() + "'");
    const auto start = std::chrono::steady_clock::now();
    open_folder(temp.path());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(done));
}

// Without a shell, and with a shell but no opener, it says that it could not start one.
TEST(OpenFolder, SaysWhenNoOpenerCanBeStarted) {
    test::TempDir temp("telmir-open-folder");
    const fs::path bin = temp.path() / "bin";
    fs::create_directories(bin);
    // This link is the only entry in the folder: sh can be found there, but neither opener.
    fs::create_symlink("/bin/sh", bin / "sh");
    const std::string old_path = getenv("PATH");
    for (const std::string &path : {std::string("/nonexistent"), bin.string()}) {
        setenv("PATH", path.c_str(), 1);
        EXPECT_FALSE(open_folder("/tmp")) << path;
    }
    // The loop uses EXPECT, not ASSERT, so a failed check still reaches this line.
    setenv("PATH", old_path.c_str(), 1);
}

} // namespace
} // namespace telmir
