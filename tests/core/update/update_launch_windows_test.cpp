// The update script started as Windows starts it: a stand-in powershell.exe under a SystemRoot
// of the test's own reads back the script's command line, its folder and its environment, and
// outlives the program that started it; the packaged program's DLL search folder is reset for
// the start and given back; the legacy backup removed or kept as Windows allows.
#include "telmir/core/platform/child_process.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/quoted_arguments.hpp"
#include "telmir/core/platform/wide_text_windows.hpp"
#include "telmir/core/update/update_launch.hpp"
#include "tests/core/platform/windows_test_support.hpp"
#include "tests/support/test_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace telmir {
namespace {

namespace fs = std::filesystem;
using test::utf8;

fs::path from_utf8(const std::string &text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A system folder of the test's own whose PowerShell is the child program, so that the script's
// start can be watched without running anything of the system's.
class UpdateLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        system_root = temp.path() / u8"システム Windows";
        const fs::path powershell =
            system_root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
        fs::create_directories(powershell.parent_path());
        fs::copy_file(test::beside_tests("telmir_windows_child.exe"), powershell);
        staging = temp.path() / u8"TELMIR ü 更新" / "update-1f2e8a90";
        fs::create_directories(staging);
        manifest = staging / "update.json";
    }

    // The environment a launcher is started with: this process's, with the test's SystemRoot
    // and the packaged start-up stage's hand-over state.
    Environment launcher_environment() const {
        Environment environment = process_environment();
        std::erase_if(environment, [](const auto &entry) {
            return entry.first == "SystemRoot" || entry.first == "SYSTEMROOT";
        });
        environment.emplace_back("SystemRoot", utf8(system_root));
        environment.emplace_back("_TELMIR_BUNDLE_DIR", "C:\\unpacked");
        environment.emplace_back("LD_LIBRARY_PATH_ORIG", "C:\\saved");
        return environment;
    }

    // Starts the child program as `program` with `launch MANIFEST SYSTEMROOT [DLL]`, waits for
    // it and for the script it started; gives the launcher's id and the script's report.
    std::pair<std::uint64_t, test::ChildReport>
    run_launcher(const char *program, const std::optional<fs::path> &dll = std::nullopt) {
        std::string line = windows_argument(utf8(test::beside_tests(program))) + " launch " +
                           windows_argument(utf8(manifest)) + " " +
                           windows_argument(utf8(system_root));
        if (dll)
            line += " " + windows_argument(utf8(*dll));
        fs::path id_file = manifest;
        id_file += ".id";
        fs::path report = manifest;
        report += ".report";
        remove_quietly(id_file);
        remove_quietly(report);
        const ChildProcess launcher =
            start_independent_process(line, temp.path(), launcher_environment());
        EXPECT_TRUE(test::wait_for_process(launcher.id));
        const std::string ids = test::read_bytes(id_file);
        EXPECT_FALSE(ids.empty()) << "the launcher started no script";
        launcher_dll = ids.substr(std::min(ids.find('\n'), ids.size()) + 1);
        if (!ids.empty()) {
            EXPECT_TRUE(test::wait_for_process(std::stoull(ids)));
        }
        return {launcher.id, test::read_child_report(report)};
    }

    test::TempDir temp{"telmir-launch"};
    fs::path system_root;
    fs::path staging;
    fs::path manifest;
    std::string launcher_dll; // the launcher's DLL search folder after the start
};

// Without what Wine sets in every process's environment (SystemDrive, SystemRoot and the
// variables that locate its own files); Windows hands over the block as given.
std::vector<std::string> as_given(std::vector<std::string> environment) {
    if (test::under_wine())
        std::erase_if(environment, [](const std::string &entry) {
            return entry.starts_with("WINE") || entry.starts_with("SystemDrive=") ||
                   entry.starts_with("SystemRoot=");
        });
    return environment;
}

TEST_F(UpdateLaunch, TheScriptRunsInTheProgramsFolderWithItsArgumentsAndAFreshEnvironment) {
    const auto [launcher, seen] = run_launcher("telmir_windows_child.exe");
    EXPECT_THAT(seen.args, ::testing::ElementsAre("-NoProfile", "-ExecutionPolicy", "Bypass",
                                                  "-File", utf8(staging / "apply_update.ps1"),
                                                  "-Manifest", utf8(manifest)));
    EXPECT_TRUE(fs::equivalent(from_utf8(seen.exe), system_root / "System32" / "WindowsPowerShell" /
                                                        "v1.0" / "powershell.exe"));
    EXPECT_EQ(from_utf8(seen.cwd), staging.parent_path());

    std::vector<std::string> expected;
    for (const auto &[name, value] : independent_environment(launcher_environment()))
        expected.push_back(name + "=" + value);
    EXPECT_THAT(as_given(seen.environment),
                ::testing::UnorderedElementsAreArray(as_given(expected)));
    EXPECT_THAT(seen.environment, ::testing::Contains("TELMIR_BUNDLE_RESET_ENVIRONMENT=1"));
    EXPECT_THAT(seen.environment, ::testing::Contains("LD_LIBRARY_PATH=C:\\saved"));
    EXPECT_THAT(seen.environment,
                ::testing::Not(::testing::Contains(::testing::StartsWith("_TELMIR_BUNDLE"))));
}

// The script waits for the program to end before it writes its report: it outlived it.
TEST_F(UpdateLaunch, TheScriptOutlivesTheProgramThatStartedIt) {
    const auto [launcher, seen] = run_launcher("telmir_windows_child.exe");
    EXPECT_EQ(test::read_bytes(manifest), "{\"process_id\": " + std::to_string(launcher) + "}");
    EXPECT_FALSE(seen.args.empty()) << "no report after the launcher had ended";
}

// The packaged program serves DLLs from its own folder; the script must not load them, and the
// program goes on with its folder.
TEST_F(UpdateLaunch, ThePackagedProgramsDllFolderIsGivenBackAfterTheStart) {
    const fs::path resources = temp.path() / u8"資源 resources";
    fs::create_directory(resources);
    run_launcher("telmir_windows_packaged_child.exe", resources);
    EXPECT_EQ(from_utf8(launcher_dll), resources);
}

TEST_F(UpdateLaunch, TheScriptStartsWithoutThePackagedProgramsDllFolder) {
    const fs::path resources = temp.path() / u8"資源 resources";
    fs::create_directory(resources);
    // The unpackaged program leaves its folder set: what its script gets shows what a child
    // is handed.
    if (run_launcher("telmir_windows_child.exe", resources).second.dll_directory.empty())
        GTEST_SKIP() << "CreateProcessW hands no child the DLL search folder of SetDllDirectoryW "
                        "here (Wine's does not), so there is nothing to reset";
    EXPECT_EQ(run_launcher("telmir_windows_packaged_child.exe", resources).second.dll_directory,
              "");
}

TEST_F(UpdateLaunch, AMissingPowerShellFailsWithTheSystemsText) {
    fs::remove(system_root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe");
    write_durably(manifest, "{}");
    std::wstring saved(MAX_PATH, L'\0');
    saved.resize(GetEnvironmentVariableW(L"SystemRoot", saved.data(), MAX_PATH));
    ASSERT_TRUE(SetEnvironmentVariableW(L"SystemRoot", system_root.c_str()));
    try {
        launch_update(manifest);
        ADD_FAILURE() << "started a PowerShell that is not there";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(std::string(error.what()), windows::system_message(ERROR_FILE_NOT_FOUND));
    }
    SetEnvironmentVariableW(L"SystemRoot", saved.empty() ? nullptr : saved.c_str());
}

// ---------------------------------------------------------------------------------------
// The legacy backup

class LegacyBackup : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(exe.parent_path());
        write_durably(exe, "MZ program");
    }

    test::TempDir temp{"telmir-backup"};
    fs::path exe = temp.path() / u8"プログラム ファイル" / "TELMIR.exe";
    fs::path backup = exe.parent_path() / "TELMIR.exe.bak";
};

TEST_F(LegacyBackup, TheBackupBesideTheExecutableIsRemovedAndNoOtherFile) {
    EXPECT_TRUE(remove_legacy_backup(exe)) << "none there";
    write_durably(backup, "MZ old");
    write_durably(exe.parent_path() / "other.bak", "kept");
    // Held by a reader that lets it be deleted, as this program's own readers do.
    SystemFile reader = open_for_reading(backup);
    EXPECT_TRUE(remove_legacy_backup(exe));
    reader.close();
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(exe.parent_path() / "other.bak"));
    // The letter case of the name given does not matter to Windows.
    write_durably(backup, "MZ old");
    EXPECT_TRUE(remove_legacy_backup(exe.parent_path() / "telmir.EXE"));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(LegacyBackup, ABackupInUseOrAFolderOfItsNameIsKept) {
    write_durably(backup, "MZ old");
    const HANDLE running = CreateFileW(backup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(remove_legacy_backup(exe));
    CloseHandle(running);
    EXPECT_EQ(test::read_bytes(backup), "MZ old");
    fs::remove(backup);

    fs::create_directories(backup / "x");
    EXPECT_FALSE(remove_legacy_backup(exe));
    EXPECT_TRUE(fs::exists(backup / "x"));
}

} // namespace
} // namespace telmir
