// A bounded, seeded fuzz run of telmir-decode over WAV files with mutated headers: every run
// must end on its own with exit 0, or exit 1 and one line on standard error, never by a signal.
//   telmir_decode_fuzz TOOL SEED_WAV WORK_DIR [RUNS] [SEED]
// A failing input is kept in WORK_DIR as failure.wav, with the seed and run in the message.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// The header and the start of the data: mutations aim at the chunks libsndfile parses.
constexpr std::size_t BASE_BYTES = 16384;
constexpr std::size_t HEADER_BYTES = 96;

std::string read_bytes(const fs::path &path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes.resize(std::min(bytes.size(), limit));
    return bytes;
}

void put_u32(std::string &bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One to four mutations: flipped bytes, extreme sizes in 32-bit fields, a cut, or an inserted
// run of random bytes, all within the header region.
std::string mutate(std::string bytes, std::mt19937 &random) {
    std::uniform_int_distribution<std::size_t> header_at(0, HEADER_BYTES - 1);
    const std::uint32_t extremes[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
    const int count = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < count; ++i) {
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0:
            bytes[header_at(random)] = static_cast<char>(random() & 0xFF);
            break;
        case 1:
            put_u32(bytes, header_at(random) & ~std::size_t{3}, extremes[random() % 7]);
            break;
        case 2:
            put_u32(bytes, header_at(random), static_cast<std::uint32_t>(random()));
            break;
        case 3:
            bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random));
            break;
        default:
            bytes.insert(std::min(header_at(random), bytes.size()),
                         std::string(random() % 16, static_cast<char>(random() & 0xFF)));
            break;
        }
    }
    return bytes;
}

struct Outcome {
    int status = 0;
    std::string stderr_text;
};

Outcome run_tool(const std::string &tool, const fs::path &input, const fs::path &work) {
    const std::string err_path = (work / "stderr").string();
    const std::string monitor = (work / "m.wav").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> args = {tool, "--monitor", monitor, input.string()};
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    waitpid(pid, &outcome.status, 0);
    outcome.stderr_text = read_bytes(err_path, 4096);
    return outcome;
}

// Empty when the run behaved, else what was wrong.
std::string judge(const Outcome &outcome) {
    if (!WIFEXITED(outcome.status))
        return "ended by signal " + std::to_string(WTERMSIG(outcome.status));
    const int code = WEXITSTATUS(outcome.status);
    if (code == 0)
        return {};
    if (code != 1)
        return "exit code " + std::to_string(code);
    const std::string &err = outcome.stderr_text;
    if (err.rfind("telmir-decode: ", 0) != 0 || err.find('\n') != err.size() - 1)
        return "standard error is not one report line: " + err;
    return {};
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TOOL SEED_WAV WORK_DIR [RUNS] [SEED]\n", argv[0]);
        return 2;
    }
    const std::string tool = argv[1];
    const std::string base = read_bytes(argv[2], BASE_BYTES);
    const fs::path work = argv[3];
    const int runs = argc > 4 ? std::atoi(argv[4]) : 400;
    const unsigned seed = argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 17200U;
    fs::create_directories(work);
    const fs::path input = work / "mutated.wav";
    std::mt19937 random(seed);
    int refused = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string bytes = mutate(base, random);
        std::ofstream(input, std::ios::binary | std::ios::trunc) << bytes;
        const Outcome outcome = run_tool(tool, input, work);
        if (const std::string fault = judge(outcome); !fault.empty()) {
            fs::copy_file(input, work / "failure.wav", fs::copy_options::overwrite_existing);
            std::fprintf(stderr, "seed %u, run %d: %s\n", seed, run, fault.c_str());
            return 1;
        }
        refused += WEXITSTATUS(outcome.status) == 1 ? 1 : 0;
    }
    std::printf("%d mutated files: %d decoded, %d refused with a reason\n", runs, runs - refused,
                refused);
    return 0;
}
