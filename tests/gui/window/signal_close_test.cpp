// A termination signal closes the window through its close sequence: the program is started
// as the receiver starts (its window shown, the signal watch installed, the event loop
// running), records, and is then sent the signal; the settings the close sequence stores and
// a complete recording must be on disk afterwards, and the program must end normally.
//
// This program is both sides: started with --window it is the receiver under test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include "main_window_fixture.hpp"
#include "telmir/core/platform/termination_requests.hpp"
#include "telmir/gui/common/startup_failure.hpp"
#include "telmir/gui/common/termination_close.hpp"

extern char **environ;

namespace telmir::test {
namespace {

namespace fs = std::filesystem;

constexpr int BLOCKS = 3;
constexpr auto PATIENCE = std::chrono::seconds(120); // a sanitizer build starts slowly

// --- The receiver under test -------------------------------------------------------------

// A start-up that failed: its box is open when the signal comes, and must not wait on it.
int run_failed_start(char **argv) {
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    watch_termination_requests();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    report_startup_failure("TELMIR", "the main window could not be built");
    return 1;
}

int run_receiver(int argc, char **argv) {
    const fs::path root = argv[2];
    const std::string mode = argc > 3 ? argv[3] : "";
    if (mode == "--failed-start")
        return run_failed_start(argv);
    const bool dialog_open = mode == "--dialog";
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    MainWindow window(root, false);
    if (mode == "--read-only") {
        // Nothing can be recorded or saved: the window only runs until the signal comes.
        close_on_termination_request(window);
        window.show();
        put_tone_blocks(window, BLOCKS);
        window.tick();
        QTimer::singleShot(0, &window, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
        return QApplication::exec();
    }
    if (mode == "--failing-close") {
        // The settings cannot be saved at close: a folder holds the temporary file's name.
        fs::create_directories(root / "config" / "settings.tmp" / "x");
    }
    close_on_termination_request(window);
    window.show();

    window.toggle_record();
    put_tone_blocks(window, BLOCKS);
    window.tick();
    window.gain->setValue(150);
    window.volume->setValue(30);
    window.mute->setChecked(true);
    window.auto_speed->setChecked(false);
    window.speed->setValue(20);

    const fs::path wav = window.recorder->path();
    const auto ready = [wav] {
        std::printf("ready %s\n", wav.c_str());
        std::fflush(stdout);
    };
    if (dialog_open) {
        // The signal comes while a modal box waits for the user.
        QTimer::singleShot(0, &window, [&window, ready] {
            QTimer::singleShot(0, &window, ready);
            window.warning("録音", QStringLiteral("open while the signal comes"));
        });
    } else {
        QTimer::singleShot(0, &window, ready);
    }
    return QApplication::exec();
}

// --- The test side -----------------------------------------------------------------------

std::string file_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::string &bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

class Receiver {
public:
    Receiver(const fs::path &root, bool dialog_open)
        : Receiver(root, std::string(dialog_open ? "--dialog" : "")) {}
    Receiver(const fs::path &root, std::string mode) {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Signals ignored by whoever started the tests must not be ignored by the receiver.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&defaults, signal_number);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string window = "--window";
        std::string where = root.string();
        char *args[] = {self.data(), window.data(), where.data(), mode.data(), nullptr};
        if (mode.empty())
            args[3] = nullptr;
        const int error = posix_spawn(&_pid, self.c_str(), &actions, &attributes, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(out[1]);
        _out = out[0];
        if (error != 0)
            throw std::runtime_error(std::string("spawn failed: ") + std::strerror(error));
    }
    ~Receiver() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        close(_out);
    }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    // The receiver's first line ("ready <recording>"), or empty if it never came.
    std::string first_line() {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < until) {
            pollfd entry{_out, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char c = 0;
            if (read(_out, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
        return line;
    }

    void signal(int signal_number) const { kill(_pid, signal_number); }

    // The receiver's wait status once it has ended; -1 if it has not ended in time.
    int wait() {
        const auto until = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t _pid = -1;
    int _out = -1;
};

TEST(SignalClose, TheCloseSequenceRunsAndTheProgramEndsNormally) {
    struct Case {
        int signal_number;
        bool dialog_open;
    };
    for (const Case &c :
         {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal_number)) +
                     (c.dialog_open ? " with a dialog open" : ""));
        WindowRoot root;
        Receiver receiver(root.path(), c.dialog_open);
        const std::string ready = receiver.first_line();
        ASSERT_TRUE(ready.starts_with("ready ")) << ready;
        const fs::path wav = ready.substr(6);

        receiver.signal(c.signal_number);
        const int status = receiver.wait();
        ASSERT_NE(status, -1) << "the receiver did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);

        const Settings saved = root.saved();
        EXPECT_EQ(saved.at("gain"), 150);
        EXPECT_EQ(saved.at("volume"), 30);
        EXPECT_EQ(saved.at("mute"), true);
        EXPECT_EQ(saved.at("auto"), false);
        EXPECT_EQ(saved.at("wpm"), 20);

        const std::string bytes = file_bytes(wav);
        constexpr std::uint32_t DATA_BYTES = BLOCKS * BLOCK_FRAMES * 2;
        ASSERT_EQ(bytes.size(), 44u + DATA_BYTES);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(bytes, 4), 36u + DATA_BYTES);
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(le32(bytes, 40), DATA_BYTES);
    }
}

// A start-up failure's box open when the signal comes: the box closes and the program ends with
// its failure, instead of waiting on a box nobody will answer.
TEST(SignalClose, AStartUpFailureBoxClosesAndTheProgramEnds) {
    WindowRoot root;
    Receiver receiver(root.path(), std::string("--failed-start"));
    ASSERT_EQ(receiver.first_line(), "ready");
    receiver.signal(SIGTERM);
    const int status = receiver.wait();
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A close sequence that fails opens no box: the program ends, the recording is complete, and
// the failure is kept for the next start to tell.
TEST(SignalClose, AFailingCloseOpensNoBoxAndIsKeptForTheNextStart) {
    WindowRoot root;
    Receiver receiver(root.path(), std::string("--failing-close"));
    const std::string ready = receiver.first_line();
    ASSERT_TRUE(ready.starts_with("ready ")) << ready;
    receiver.signal(SIGTERM);
    const int status = receiver.wait();
    ASSERT_NE(status, -1) << "the receiver did not end: a box waits";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const std::string wav = file_bytes(ready.substr(6));
    EXPECT_EQ(wav.size(), 44u + BLOCKS * BLOCK_FRAMES * 2);
    const std::string note = file_bytes(root.path() / "config" / "close_failures.txt");
    EXPECT_NE(note.find("settings.tmp"), std::string::npos) << note;
}

// Makes a data folder read-only while it lives: its folders and files lose their write
// permission, and where that does not stop the user (the superuser) they are made immutable.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const fs::path &root) {
        for (const auto &entry : fs::recursive_directory_iterator(root))
            _paths.push_back(entry.path());
        _paths.push_back(root);
        for (const fs::path &path : _paths)
            fs::permissions(
                path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        if (_writable(root)) {
            _immutable =
                std::system(("chattr +i " + _quoted_paths() + " 2>/dev/null").c_str()) == 0;
        }
        _read_only = !_writable(root) && !_writable(root / "config");
    }
    ~ReadOnlyFolder() {
        if (_immutable) [[maybe_unused]]
            const int ignored =
                std::system(("chattr -i " + _quoted_paths() + " 2>/dev/null").c_str());
        for (const fs::path &path : _paths)
            fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool read_only() const noexcept { return _read_only; }

private:
    static bool _writable(const fs::path &folder) {
        const fs::path probe = folder / "write-probe";
        const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        fs::remove(probe);
        return true;
    }
    std::string _quoted_paths() const {
        std::string all;
        for (const fs::path &path : _paths)
            all += " '" + path.string() + "'";
        return all;
    }

    std::vector<fs::path> _paths;
    bool _immutable = false;
    bool _read_only = false;
};

// A data folder that takes no write at all: the close sequence cannot save and cannot even
// note why, and the program still ends within two seconds of the signal.
TEST(SignalClose, AReadOnlyDataFolderEndsWithinTwoSeconds) {
    WindowRoot root;
    root.write_settings(Settings{{"mute_default_off_applied", true}});
    // Every folder and user catalogue made, as a first start makes them.
    folders(root.path());
    { const Language made(root.path()); }
    const ReadOnlyFolder read_only(root.path());
    if (!read_only.read_only())
        GTEST_SKIP() << "the folder cannot be made read-only here";
    const std::string settings = file_bytes(root.settings_file());
    Receiver receiver(root.path(), std::string("--read-only"));
    ASSERT_EQ(receiver.first_line(), "ready");
    const auto signalled = std::chrono::steady_clock::now();
    receiver.signal(SIGTERM);
    const int status = receiver.wait();
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_NE(status, -1) << "the receiver did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(file_bytes(root.settings_file()), settings);
}

} // namespace
} // namespace telmir::test

int main(int argc, char **argv) {
    if (argc > 2 && std::string(argv[1]) == "--window")
        return telmir::test::run_receiver(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
