// Which kind of run an executable is, from where it lies, and where an installed run keeps its
// data: layouts made in a temporary folder, the environment given as text.
#include "telmir/core/platform/install_layout.hpp"
#include "telmir/core/platform/paths.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;

// A layout entry: "link -> target", "file name", or else a folder; missing parents are made.
void make_entry(const fs::path &root, const std::string &entry) {
    const std::string file_prefix = "file ";
    // The arrow is looked for first, so an entry holding " -> " is a link whatever it starts with.
    // In "usr/share -> elsewhere" the arrow is at 9: the first 9 characters name the link, and the
    // target starts at 9 + 4 = 13.
    if (const auto arrow = entry.find(" -> "); arrow != std::string::npos) {
        const fs::path link = root / entry.substr(0, arrow);
        fs::create_directories(link.parent_path());
        // The target is joined to `root`, not to the link's own folder, and need not exist:
        // "usr/share -> gone" dangles on purpose. The link's name must still be free, so no
        // earlier entry may make anything at or under it.
        fs::create_directory_symlink(root / entry.substr(arrow + 4), link);
    } else if (entry.rfind(file_prefix, 0) == 0) {
        // `rfind` from position 0 matches only at the very start, so a folder with "file " further
        // inside its name stays a folder.
        const fs::path file = root / entry.substr(file_prefix.size());
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    } else {
        // Folders that exist already are accepted, so entries may share parents, as "usr/bin" and
        // "usr/share/telmir/assets" share "usr".
        fs::create_directories(root / entry);
    }
}

// Most of the unpackaged rows break one condition of an installed layout: the folder's exact name
// "bin", the "telmir" folder in "share", or "assets" being a real folder. The packaged flag
// outranks the layout: the same folders give Installed without it and Packaged with it.
TEST(RunKind, InstalledOnlyInABinFolderBesideTheSharedAssets) {
    struct Case {
        const char *name;
        std::vector<std::string> layout;
        // Relative to the temporary folder. No layout creates this file, so the decision has to
        // work from its path and the folders around it.
        std::string executable;
        bool packaged_build;
        RunKind kind;
    };
    const std::vector<Case> cases = {
        {"installed under a prefix",
         {"usr/bin", "usr/share/telmir/assets"},
         "usr/bin/TELMIR",
         false,
         RunKind::Installed},
        {"installed under a deeper prefix",
         {"opt/telmir/bin", "opt/telmir/share/telmir/assets"},
         "opt/telmir/bin/telmir-decode",
         false,
         RunKind::Installed},
        {"shared folder reached through a link",
         {"usr/bin", "elsewhere/telmir/assets", "usr/share -> elsewhere"},
         "usr/bin/TELMIR",
         false,
         RunKind::Installed},
        {"a packaged build in the same layout",
         {"usr/bin", "usr/share/telmir/assets"},
         "usr/bin/TELMIR",
         true,
         RunKind::Packaged},
        {"a packaged build in its own folder",
         {"TELMIR"},
         "TELMIR/TELMIR.exe",
         true,
         RunKind::Packaged},
        {"a build folder",
         {"build/release", "assets", "language"},
         "build/release/TELMIR",
         false,
         RunKind::Unpackaged},
        {"a build folder beside an install",
         {"build", "share/telmir/assets"},
         "build/TELMIR",
         false,
         RunKind::Unpackaged},
        {"bin without shared files", {"usr/bin"}, "usr/bin/TELMIR", false, RunKind::Unpackaged},
        {"shared folder without assets",
         {"usr/bin", "usr/share/telmir/language"},
         "usr/bin/TELMIR",
         false,
         RunKind::Unpackaged},
        {"assets is a file",
         {"usr/bin", "file usr/share/telmir/assets"},
         "usr/bin/TELMIR",
         false,
         RunKind::Unpackaged},
        {"another program's shared files",
         {"usr/bin", "usr/share/other/assets"},
         "usr/bin/TELMIR",
         false,
         RunKind::Unpackaged},
        {"a folder only named like bin",
         {"usr/Bin", "usr/share/telmir/assets"},
         "usr/Bin/TELMIR",
         false,
         RunKind::Unpackaged},
        {"a dangling shared link",
         {"usr/bin", "usr/share -> gone"},
         "usr/bin/TELMIR",
         false,
         RunKind::Unpackaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since layouts clash: "usr/share" is a folder in one and a
        // link in another.
        const test::TempDir temp("telmir-run-kind");
        for (const std::string &entry : c.layout)
            make_entry(temp.path(), entry);
        EXPECT_EQ(decide_run_kind(temp.path() / c.executable, c.packaged_build), c.kind);
    }
}

TEST(RunKind, InstalledResourcesLieInShareBesideBin) {
    // The executable's name and "bin" give way to "share/telmir": "/opt/x/bin/TELMIR" leads to
    // "/opt/x", then "/opt/x/share/telmir".
    EXPECT_EQ(installed_resource_dir("/opt/x/bin/TELMIR"), fs::path("/opt/x/share/telmir"));
    EXPECT_EQ(installed_resource_dir("/usr/bin/telmir-decode"), fs::path("/usr/share/telmir"));
}

TEST(RunKind, ThisTestIsNotAnInstall) {
    // Only Installed is ruled out, so the test also holds where the run counts as packaged.
    EXPECT_NE(run_kind(), RunKind::Installed);
    EXPECT_EQ(resource_dir(), data_root());
}

TEST(UserDataRoot, FollowsTheXdgRules) {
    struct Case {
        const char *name;
        // An empty string stands for a variable that is not set.
        std::string xdg_data_home;
        std::string home;
        fs::path root;
    };
    const std::vector<Case> cases = {
        {"XDG_DATA_HOME set", "/data/user", "/home/user", "/data/user/telmir"},
        {"XDG_DATA_HOME with a trailing slash", "/data/user/", "/home/user", "/data/user/telmir"},
        {"XDG_DATA_HOME without HOME", "/data/user", "", "/data/user/telmir"},
        {"XDG_DATA_HOME unset", "", "/home/user", "/home/user/.local/share/telmir"},
        {"XDG_DATA_HOME relative, so ignored", "data", "/home/user",
         "/home/user/.local/share/telmir"},
        {"XDG_DATA_HOME with a space", "/data/my user", "", "/data/my user/telmir"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the result is normalised, so the expected roots in the table must be written in
        // normal form.
        EXPECT_EQ(user_data_root(c.xdg_data_home, c.home).lexically_normal(), c.root);
    }
}

TEST(UserDataRoot, FailsWithoutAnAbsoluteFolder) {
    // Neither value is absolute in any pair; "~" is not expanded and counts as relative.
    for (const auto &[xdg_data_home, home] :
         std::vector<std::pair<std::string, std::string>>{{"", ""}, {"data", "home"}, {"", "~"}}) {
        SCOPED_TRACE(testing::Message() << xdg_data_home << "|" << home);
        try {
            user_data_root(xdg_data_home, home);
            // Unlike `FAIL`, this does not leave the test, so the remaining pairs are still tried.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            // One text serves every pair and does not quote the values, which is why the trace
            // above shows them.
            EXPECT_STREQ(e.what(), "Cannot find a folder for the program's data: neither "
                                   "XDG_DATA_HOME nor HOME names an absolute folder");
        }
    }
}

} // namespace
} // namespace telmir
