// A bounded, seeded fuzz run of the update's staging over distribution ZIPs mutated from a valid
// one: every run must end on its own, staged or refused with a reason, never by a signal; the
// running executable must keep its bytes; and every file-system call that writes (traced with
// strace) must stay inside the staging folder beside it.
//   telmir_zip_fuzz WORK_DIR [RUNS] [SEED]
// A failing archive is kept in WORK_DIR as failure.zip, with the seed and run in the message.
// Started with --stage ZIP EXECUTABLE, the program is the traced side: it stages and exits 0,
// or exits 1 with the refusal on standard error.

#include "telmir/core/update/updater.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A valid distribution ZIP: the executable deflated (so sizes and streams can go wrong), with
// members beside it whose names a mutation can turn unsafe.
std::string valid_archive(const fs::path &path) {
    static std::string program;
    program = "MZ";
    for (int i = 0; program.size() < 48 * 1024; ++i)
        program += static_cast<char>("TELMIR update fuzz "[i % 19]);
    static const std::string readme = "Read me.\n";
    int code = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        std::exit(2);
    }
    const auto add = [archive](const char *name, const std::string &content) {
        zip_source_t *source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    };
    add("pkg/TELMIR.exe", program);
    add("pkg/readme.txt", readme);
    add("pkg/lib/x.dll", readme);
    zip_close(archive);
    return read_bytes(path);
}

void put_u32(std::string &bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Where the headers are: the mutations aim at their fields.
std::vector<std::size_t> header_offsets(const std::string &bytes) {
    std::vector<std::size_t> offsets;
    for (const char *magic : {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06"})
        for (std::size_t at = bytes.find(magic); at != std::string::npos;
             at = bytes.find(magic, at + 1))
            offsets.push_back(at);
    return offsets;
}

// One to four mutations: extreme or random values in header fields, flipped bytes, names made
// unsafe (an absolute path, "..", a drive, _internal, a second TELMIR.exe), a cut.
std::string mutate(std::string bytes, std::mt19937 &random) {
    const std::vector<std::size_t> headers = header_offsets(bytes);
    const std::uint32_t extremes[] = {0,          1,          0x7FFFFFFF, 0x80000000,
                                      0xFFFFFFFF, 0xFFFFFFFE, 0x20000001};
    const char *names[] = {"/", "..", "C:", "_internal", "TELMIR.exe", "telmir.EXE"};
    const int count = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < count; ++i) {
        const std::size_t header = headers[random() % headers.size()];
        const std::size_t field = header + (random() % 46);
        if (header + 4 > bytes.size())
            continue; // cut away by an earlier mutation
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0:
            put_u32(bytes, field, extremes[random() % std::size(extremes)]);
            break;
        case 1:
            put_u32(bytes, field, static_cast<std::uint32_t>(random()));
            break;
        case 2:
            if (!bytes.empty())
                bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
            break;
        case 3: {
            // Over the start of a name (local headers hold theirs at 30, central ones at 46).
            const std::string name = names[random() % std::size(names)];
            const std::size_t at = header + (bytes.compare(header, 4, "PK\x01\x02") == 0 ? 46 : 30);
            if (at + name.size() < bytes.size())
                bytes.replace(at, name.size(), name);
            break;
        }
        default:
            bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random));
            break;
        }
    }
    return bytes;
}

// --- The traced side ----------------------------------------------------------------------

int stage(const fs::path &zip, const fs::path &executable) {
    try {
        telmir::prepare_update(zip, executable, 1);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

// --- The fuzzing side ---------------------------------------------------------------------

struct Outcome {
    int status = 0;
    std::string trace;
};

bool strace_works() {
    return std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

Outcome run_staging(const std::string &self, const fs::path &run, bool traced) {
    const std::string trace = (run / "trace").string();
    const std::string err = (run / "stderr").string();
    std::vector<std::string> args;
    if (traced)
        args = {"strace", "-f", "-qq", "-e", "trace=%file,%desc", "-o", trace};
    for (const std::string &arg : {self, std::string("--stage"), (run / "dist.zip").string(),
                                   (run / "app" / "TELMIR.exe").string()})
        args.push_back(arg);
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The leak checker cannot run under ptrace: a traced child leaves it off.
    std::vector<std::string> variables;
    for (char **variable = environ; *variable != nullptr; ++variable)
        if (!traced || !std::string_view(*variable).starts_with("ASAN_OPTIONS="))
            variables.emplace_back(*variable);
    if (traced) {
        const char *options = std::getenv("ASAN_OPTIONS");
        variables.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") +
                            ":detect_leaks=0");
    }
    std::vector<char *> environment;
    environment.reserve(variables.size() + 1);
    for (std::string &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) != 0) {
        std::perror("posix_spawnp");
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    waitpid(pid, &outcome.status, 0);
    if (traced)
        outcome.trace = read_bytes(trace);
    return outcome;
}

bool writes(const std::string &call, const std::string &line) {
    if (call == "openat" || call == "open" || call == "creat")
        return std::regex_search(line, std::regex("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC"));
    static const std::regex WRITING("^(mkdir|mkdirat|rmdir|unlink|unlinkat|rename|renameat|"
                                    "renameat2|link|linkat|symlink|symlinkat|truncate|chmod|"
                                    "fchmodat|chown|fchownat|lchown|utimensat|mknod|mknodat)$");
    return std::regex_match(call, WRITING);
}

// A traced call: its name, its arguments as written, its result.
struct Call {
    std::string name;
    std::vector<std::string> args;
    long long result = -1;
};

// "openat(AT_FDCWD, \"a, b\", O_RDONLY) = 3" -> openat, [AT_FDCWD, "a, b", O_RDONLY], 3.
std::optional<Call> parse_call(const std::string &line) {
    static const std::regex CALL(R"(^\d+\s+([a-z0-9_]+)\((.*)\)\s+=\s+(-?\d+))");
    std::smatch match;
    if (!std::regex_search(line, match, CALL))
        return std::nullopt;
    Call call{match[1], {}, std::stoll(match[3])};
    const std::string args = match[2];
    std::string arg;
    bool quoted = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const char c = args[i];
        if (quoted && c == '\\' && i + 1 < args.size()) {
            arg += args[++i];
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            arg += c;
        } else if (c == ',' && !quoted) {
            call.args.push_back(arg);
            arg.clear();
            while (i + 1 < args.size() && args[i + 1] == ' ')
                ++i;
        } else {
            arg += c;
        }
    }
    call.args.push_back(arg);
    return call;
}

bool is_quoted(const std::string &arg) {
    return arg.size() >= 2 && arg.front() == '"' && arg.back() == '"';
}

// Follows the descriptors that openat gives, so that a name relative to one (unlinkat(3,
// "TELMIR.exe") in a recursive removal) resolves to the path it stands for.
class PathResolver {
public:
    explicit PathResolver(fs::path cwd) : _cwd(std::move(cwd)) {}

    // The path named by argument `at`, relative to the directory argument before it for the
    // *at calls.
    fs::path path(const Call &call, std::size_t at) const {
        fs::path name = call.args[at].substr(1, call.args[at].size() - 2);
        if (name.is_absolute())
            return name;
        fs::path base = _cwd;
        if (at > 0 && call.name.ends_with("at") && call.args[at - 1] != "AT_FDCWD") {
            const auto found = _open.find(std::atoi(call.args[at - 1].c_str()));
            base = found == _open.end() ? fs::path("/unknown-descriptor") : found->second;
        }
        return base / name;
    }

    void follow(const Call &call) {
        if ((call.name == "openat" || call.name == "open") && call.result >= 0) {
            const std::size_t at = call.name == "openat" ? 1 : 0;
            if (at < call.args.size() && is_quoted(call.args[at]))
                _open[static_cast<int>(call.result)] = path(call, at);
        } else if (call.name == "close" && !call.args.empty()) {
            _open.erase(std::atoi(call.args[0].c_str()));
        }
    }

private:
    fs::path _cwd;
    std::map<int, fs::path> _open;
};

// Every path that a writing call names must lie inside the staging folder; empty when all do,
// else the first line that does not.
std::string stray_write(const std::string &trace, const fs::path &run) {
    const fs::path app = fs::weakly_canonical(run / "app");
    PathResolver resolver(run);
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::optional<Call> call = parse_call(line);
        if (!call)
            continue;
        const bool writing = writes(call->name, line) && call->result >= 0;
        for (std::size_t i = 0; writing && i < call->args.size(); ++i) {
            if (!is_quoted(call->args[i]))
                continue;
            const fs::path inside =
                fs::weakly_canonical(resolver.path(*call, i)).lexically_relative(app);
            const std::string first = inside.empty() ? "" : inside.begin()->string();
            if (!first.starts_with("update-"))
                return line;
        }
        resolver.follow(*call);
    }
    return {};
}

std::vector<std::string> staging_folders(const fs::path &app) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(app))
        if (entry.path().filename().string().starts_with("update-"))
            names.push_back(entry.path().filename().string());
    return names;
}

// Empty when the run behaved, else what was wrong.
std::string judge(const Outcome &outcome, const fs::path &run, const std::string &old_program) {
    if (!WIFEXITED(outcome.status))
        return "ended by signal " + std::to_string(WTERMSIG(outcome.status));
    const int code = WEXITSTATUS(outcome.status);
    if (code != 0 && code != 1)
        return "exit code " + std::to_string(code);
    if (code == 1 && read_bytes(run / "stderr").empty())
        return "refused without a reason";
    if (read_bytes(run / "app" / "TELMIR.exe") != old_program)
        return "the running executable changed";
    const std::size_t staged = staging_folders(run / "app").size();
    if (staged != (code == 0 ? 1u : 0u))
        return std::to_string(staged) + " staging folders after exit code " + std::to_string(code);
    if (const std::string stray = stray_write(outcome.trace, run); !stray.empty())
        return "a write outside the staging folder: " + stray;
    return {};
}

int fuzz(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--stage")
        return stage(argv[2], argv[3]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORK_DIR [RUNS] [SEED]\n", argv[0]);
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 200;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 17200U;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string base = valid_archive(work / "valid.zip");
    const bool traced = strace_works();
    if (!traced)
        std::printf("strace cannot run here: writes are judged by the folders alone\n");
    const std::string old_program = "MZ the running program";
    std::mt19937 random(seed);
    int staged = 0;
    for (int run = 0; run < runs; ++run) {
        const fs::path folder = work / "run";
        fs::remove_all(folder);
        fs::create_directories(folder / "app");
        write_bytes(folder / "app" / "TELMIR.exe", old_program);
        // The first run stages the archive as it is, so the trace is seen to hold the writes.
        const std::string bytes = run == 0 ? base : mutate(base, random);
        write_bytes(folder / "dist.zip", bytes);
        const Outcome outcome = run_staging(self, folder, traced);
        if (const std::string fault = judge(outcome, folder, old_program); !fault.empty()) {
            write_bytes(work / "failure.zip", bytes);
            std::fprintf(stderr, "seed %u, run %d: %s\n", seed, run, fault.c_str());
            return 1;
        }
        if (run == 0 && traced && outcome.trace.find("update-") == std::string::npos) {
            std::fprintf(stderr, "the trace shows no write into the staging folder\n");
            return 1;
        }
        staged += WEXITSTATUS(outcome.status) == 0 ? 1 : 0;
    }
    std::printf("%d archives: %d staged, %d refused with a reason%s\n", runs, staged, runs - staged,
                traced ? ", every write traced" : "");
    return 0;
}

} // namespace

// A failure the fuzzing itself meets (a folder it cannot make, a file it cannot write) ends the
// run with its text, not with std::terminate.
int main(int argc, char **argv) {
    try {
        return fuzz(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
