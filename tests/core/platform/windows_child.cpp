// A child program for the tests of the Windows side, started as the platform layer starts the
// update script.
//   report FILE ARG...   writes to FILE its arguments after FILE as the platform layer reads
//                        them, its working folder, its own path, its DLL search folder and its
//                        environment
//   outlive FILE         starts `survive ID FILE` (ID: its own process id) as an independent
//                        process, writes the survivor's process id to FILE.id and ends
//   survive ID FILE      waits for process ID to end, then writes its report to FILE
//   launch MANIFEST ROOT [DLL]
//                        writes MANIFEST naming its own process, takes ROOT as its SystemRoot
//                        (which Wine sets anew in every process) and DLL as its DLL search
//                        folder, starts the update script of MANIFEST's folder, writes the
//                        script's process id and then its own DLL search folder to MANIFEST.id
//                        and ends
//   ... -Manifest FILE   as the update script, copied to powershell.exe: waits for the process
//                        FILE names to end, then writes its report to FILE.report
#include "telmir/core/platform/arguments.hpp"
#include "telmir/core/platform/child_process.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/core/platform/quoted_arguments.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "telmir/core/update/update_launch.hpp"

#include <windows.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path from_utf8(const std::string &text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8(const fs::path &path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string dll_directory() {
    std::wstring folder(GetDllDirectoryW(0, nullptr), L'\0');
    folder.resize(
        folder.empty() ? 0 : GetDllDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return utf8(folder);
}

void wait_for(DWORD id) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process != nullptr) {
        WaitForSingleObject(process, 120'000); // ends by itself should the test be gone
        CloseHandle(process);
    }
}

void write_report(const fs::path &file, const std::vector<std::string> &args) {
    std::string text;
    for (const std::string &arg : args)
        text += "arg=" + arg + "\n";
    text += "cwd=" + utf8(fs::current_path()) + "\n";
    text += "exe=" + utf8(telmir::executable_path()) + "\n";
    text += "dll=" + dll_directory() + "\n";
    for (const auto &[name, value] : telmir::process_environment())
        text += "env=" + name + "=" + value + "\n";
    // Written beside and moved in, so that the report is whole once its name shows.
    fs::path part = file;
    part += ".part";
    telmir::write_durably(part, text);
    telmir::replace_file(part, file);
}

int outlive(const fs::path &file) {
    const std::string self = utf8(telmir::executable_path());
    const std::string command = telmir::windows_argument(self) + " survive " +
                                std::to_string(GetCurrentProcessId()) + " " +
                                telmir::windows_argument(utf8(file));
    const telmir::ChildProcess survivor = telmir::start_independent_process(
        command, fs::current_path(), telmir::process_environment());
    fs::path id_file = file;
    id_file += ".id";
    telmir::write_durably(id_file, std::to_string(survivor.id));
    return 0;
}

int survive(const std::string &parent, const fs::path &file) {
    wait_for(std::stoul(parent));
    write_report(file, {"survived " + parent});
    return 0;
}

// The manifest holds only what the fake script reads: the id of the process to wait for.
int launch(const fs::path &manifest, const fs::path &system_root,
           const std::vector<std::string> &dll) {
    telmir::write_durably(manifest,
                          "{\"process_id\": " + std::to_string(GetCurrentProcessId()) + "}");
    SetEnvironmentVariableW(L"SystemRoot", system_root.c_str());
    if (!dll.empty())
        SetDllDirectoryW(from_utf8(dll.front()).c_str());
    const telmir::ChildProcess script = telmir::launch_update(manifest);
    fs::path id_file = manifest;
    id_file += ".id";
    telmir::write_durably(id_file, std::to_string(script.id) + "\n" + dll_directory());
    return 0;
}

int as_update_script(const std::vector<std::string> &args) {
    const fs::path manifest = from_utf8(args.back());
    const telmir::FileBytes read = telmir::read_regular_file(manifest, 4096);
    const std::size_t at = read.bytes.find(':');
    if (read.result != telmir::FileRead::Done || at == std::string::npos)
        return 1;
    wait_for(std::stoul(read.bytes.substr(at + 1)));
    fs::path report = manifest;
    report += ".report";
    write_report(report, args);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    try {
        const std::vector<std::string> args = telmir::command_line_arguments(argc, argv);
        if (args.size() >= 2 && args[0] == "report") {
            write_report(from_utf8(args[1]), {args.begin() + 2, args.end()});
            return 0;
        }
        if (args.size() == 2 && args[0] == "outlive")
            return outlive(from_utf8(args[1]));
        if (args.size() == 3 && args[0] == "survive")
            return survive(args[1], from_utf8(args[2]));
        if ((args.size() == 3 || args.size() == 4) && args[0] == "launch")
            return launch(from_utf8(args[1]), from_utf8(args[2]), {args.begin() + 3, args.end()});
        if (args.size() >= 2 && args[args.size() - 2] == "-Manifest")
            return as_update_script(args);
    } catch (const std::exception &) {
        return 1;
    }
    return 2;
}
