// Calls every function of the platform layer, so that linking it for Windows proves each one
// has a Windows definition. Built by tools/cross-windows.sh, never run.
#include "telmir/core/platform/arguments.hpp"
#include "telmir/core/platform/child_process.hpp"
#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/install_layout.hpp"
#include "telmir/core/platform/local_time.hpp"
#include "telmir/core/platform/open_folder.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/core/platform/process_identity.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "telmir/core/platform/standard_streams.hpp"
#include "telmir/core/platform/taskbar_shell.hpp"
#include "telmir/core/platform/termination_requests.hpp"

#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

void check_taskbar_shell(const std::filesystem::path &icon_file) {
    using namespace telmir;
    const auto shell = taskbar_shell();
    const IconHandle icon = shell->load_icon(icon_file, 16);
    const ShellResult com = shell->co_initialize();
    std::unique_ptr<WindowPropertyStore> store;
    // Results follow the COM convention: zero or above is success, below zero is failure. The
    // store is filled through the reference, so it is dereferenced only after a successful open.
    if (shell->open_property_store(0, store) >= 0) {
        std::optional<std::string> value;
        if (store->get_value(5, value) >= 0)
            store->set_value(5, value);
    }
    // Any COM interface the store holds has to be released before co_uninitialize closes COM on
    // this thread.
    store.reset();
    // Only a successful start is balanced by an uninitialise. S_FALSE, which is 1 and means COM
    // was already initialised on this thread, counts as success too.
    if (com >= 0)
        shell->co_uninitialize();
    shell->set_window_icon(0, IconKind::Small, icon);
    if (shell->window_icon(0, IconKind::Big) != icon)
        shell->destroy_icon(icon);
}

} // namespace

// A call is linked whether or not its branch would ever run, so the conditions merely give results
// a use.
int main(int argc, char **argv) {
    using namespace telmir;
    reserve_standard_streams();
    set_process_identity("TELMIR.LinkCheck");
    const auto args = command_line_arguments(argc, argv);
    const auto tm = local_time(std::time(nullptr));
    try {
        // Despite its name, this path is written, read and removed as a file below.
        const auto folder = data_root() / "x";
        if (run_kind() != decide_run_kind(executable_path(), false))
            (void)user_data_root("", installed_resource_dir(folder).string());
        open_folder(resource_dir());
        write_durably(folder, "x");
        append_to_file(folder, line_separator());
        replace_file(folder, executable_path());
        // The created file lives until the end of this if, so its object is gone before the path
        // is opened again.
        if (auto created = create_new_file(folder)) {
            const bool same = created->identity() == identity_of(folder);
            if (same && !created->is_folder())
                created->sync_and_close();
        }
        SystemFile written = open_for_writing(folder);
        written.write("y");
        written.close();
        SystemFile read = open_for_reading(folder);
        read.close();
        char byte = 0;
        // The opened file is a temporary that is destroyed once the condition is evaluated, before
        // the write to the same path.
        if (open_regular_file(folder).read_at(1, &byte, 1) == 1)
            write_new_durably(folder, "z");
        if (!append_to_own_file(folder, "w"))
            return 3;
        remove_quietly(folder);
        (void)read_regular_file(folder, 1);
        if (can_start_windows_command_lines()) {
            // The reset needs a name: an unnamed temporary would end at its own semicolon, before
            // the process is started.
            const DllSearchReset reset;
            (void)start_independent_process("x", folder, process_environment());
        }
        if (watch_termination_requests())
            take_termination_request();
        check_taskbar_shell(folder);
    } catch (const NotRegularFile &error) {
        return error.is_folder() ? 4 : 5;
    } catch (const SystemFileError &error) {
        return error.missing() ? 2 : 1;
    } catch (const std::exception &) {
        return 1;
    }
    // Adding these up keeps all three results in use; the sum means nothing as a status.
    return static_cast<int>(args.size() + current_process_id()) + tm.tm_sec;
}
