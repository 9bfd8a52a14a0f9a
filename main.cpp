// Program entry: turns the command line into the receiver or a self-test, prepares the process
// and the application object in a fixed order, and returns the exit code.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QString>
#include <QTimer>

#include "telmir/audio/audio_library.hpp"
#include "telmir/core/cli/command_line.hpp"
#include "telmir/core/io/storage.hpp"
#include "telmir/core/platform/arguments.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/core/platform/termination_requests.hpp"
#include "telmir/core/update/updater.hpp"
#include "telmir/gui/common/single_instance.hpp"
#include "telmir/gui/common/startup_failure.hpp"
#include "telmir/gui/common/termination_close.hpp"
#include "telmir/gui/selftest/selftest.hpp"
#include "telmir/gui/window/main_window.hpp"
#include "telmir/gui/window/window_icon.hpp"

namespace {

constexpr int EXIT_FAILED = 1;

// Builds the receiver's window with its defaults: the data root beside the executable and
// the audio starting by itself, from the sound card or, with --input-file, from the recording.
// Nothing inside the window is caught here, so a failure that escapes its construction ends
// the program, reported on standard error and in a box.
std::unique_ptr<telmir::MainWindow> build_main_window(const std::string &program,
                                                      const telmir::CommandLineOptions &options) {
    try {
        if (!options.input_file)
            return std::make_unique<telmir::MainWindow>();
        auto window = std::make_unique<telmir::MainWindow>(std::filesystem::path(), false);
        window->play_input_file_later(std::filesystem::path(*options.input_file), options.loop);
        return window;
    } catch (const std::exception &error) {
        telmir::report_startup_failure(program, error.what());
    } catch (...) {
        telmir::report_startup_failure(program, "the main window could not be built");
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    // Once per process, before anything else, even --help: a failure only leaves the
    // receiver without audio and is reported when the streams are started.
    telmir::initialise_audio_library();

    const std::string program = telmir::program_name(argc > 0 ? argv[0] : "");
    const std::vector<std::string> args = telmir::command_line_arguments(argc, argv);
    const telmir::CommandLineResult parsed = telmir::parse_command_line(args, program);
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    // A help that did not reach its reader (a full disk, a closed pipe) is a failure.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "%s: error: cannot write the help to standard output\n",
                     program.c_str());
        return EXIT_FAILED;
    }
    if (!parsed.options)
        return parsed.exit_code;
    const telmir::CommandLineOptions &options = *parsed.options;

    // Before any window exists, so the taskbar groups every window under the program's ID.
    telmir::set_process_identity();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TELMIR"));
    QApplication::setWindowIcon(telmir::application_icon());

    // Without --report the self-tests write no report.
    const QString report = QString::fromStdString(options.report.value_or(std::string()));
    // The icon self-test is looked at first, so it wins when both are given.
    if (options.self_test_icon)
        return telmir::selftest::run_icon(app, report);
    if (options.self_test)
        return telmir::selftest::run(app, report);

    // One receiver per data folder, so that no two write its transcript and settings; a
    // second start brings the running one forward and ends. A folder that cannot be made is
    // reported by the window's construction below.
    std::optional<telmir::SingleInstance> instance;
    std::filesystem::path root;
    try {
        root = telmir::folders();
        instance.emplace(root);
    } catch (const std::exception &) {
        instance.reset();
    }
    if (instance && !instance->primary())
        return telmir::defer_to_running(*instance, root, program);

    // Watched from here on, so a request that arrives while the window is being built (it
    // saves settings then) waits for the event loop instead of killing the program.
    telmir::watch_termination_requests();
    const std::unique_ptr<telmir::MainWindow> window = build_main_window(program, options);
    if (!window)
        return EXIT_FAILED;
    // A logout or a closed terminal closes the window as its close button does.
    telmir::close_on_termination_request(*window);
    if (instance)
        instance->serve(*window);
    // Applied once before the window is shown and once more when the event loop runs, after
    // showing it, since the native window may take Qt's icons again while it is shown.
    telmir::TaskbarIdentity *identity = telmir::install_taskbar_identity(*window);
    window->show();
    if (identity)
        QTimer::singleShot(0, window.get(), [identity] { identity->apply(); });
    // Only the packaged Windows program was ever updated, so only it has a backup to clear up.
    if (telmir::updates_supported())
        window->remove_legacy_backup_at_start(telmir::executable_path());
    return QApplication::exec();
}
