// The program's icons and, on Windows, the fixed taskbar identity of its main window: the
// process's application user model ID, the window's own small and big icons and the four
// AppUserModel properties the taskbar uses to group, show and relaunch the window.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QIcon>

#include "telmir/core/platform/taskbar_shell.hpp"
#include "telmir/core/platform/window_properties.hpp"

namespace telmir {

class MainWindow;

// The application user model ID of the process and of the main window.
inline constexpr const char *APP_ID = "Brevorn.TELMIR.Desktop";

// The packaged "telmir.png" at 16, 24, 32, 48, 64, 128 and 256 pixels; a null icon when the
// image cannot be loaded. Built anew at every call.
QIcon application_icon();

// Gives the process the explicit ID APP_ID on Windows, before any window exists.
void set_process_identity();

// Keeps "config/telmir_taskbar_<h>.ico" under `root` equal to the icon file `icon` (h: the
// first 12 hex digits of its SHA-256), removes the copies of other icons and gives the copy's
// absolute path. Throws SystemFileError or std::filesystem::filesystem_error.
std::filesystem::path persist_taskbar_icon(const std::filesystem::path &root,
                                           const std::filesystem::path &icon);
// The same for the packaged "telmir.ico".
std::filesystem::path persist_taskbar_icon(const std::filesystem::path &root);

// The taskbar identity of one main window: its icons, set on the native window, and its four
// properties. Nothing of it is thrown from `apply`: a failure only leaves its text in `error`.
class TaskbarIdentity {
public:
    // Makes sure the icon copy is under the window's data root and fixes the properties.
    // Throws the system's error when the icon cannot be read or its copy written.
    TaskbarIdentity(MainWindow &window, std::unique_ptr<TaskbarShell> shell);
    ~TaskbarIdentity();
    TaskbarIdentity(const TaskbarIdentity &) = delete;
    TaskbarIdentity &operator=(const TaskbarIdentity &) = delete;

    // Sets fresh icons on the window, then frees those of the last apply, and writes the
    // properties. The text of a failure goes to `error`; an empty `error` means success.
    void apply();
    // Whether the last apply succeeded and the window still shows both icons and exactly the
    // identity's properties. Throws ShellError when the properties cannot be read.
    bool verify();
    // Takes the properties and icons off the window and frees the icons.
    void close();

    const std::string &error() const { return _error; }
    const WindowProperties &properties() const { return _properties; }
    // The icons this identity set, small then big; empty before the first apply and after close.
    const std::vector<IconHandle> &handles() const { return _handles; }

private:
    NativeWindow _native_window() const;
    void _set_icons(NativeWindow window);
    void _remove_icons(NativeWindow window);
    void _destroy_handles();

    MainWindow &_window;
    std::unique_ptr<TaskbarShell> _shell;
    std::filesystem::path _icon_file;
    WindowProperties _properties;
    std::vector<IconHandle> _handles;
    NativeWindow _icon_window = 0; // where `_handles` were set
    std::string _error;
};

// The four properties: the relaunch command of `executable` (its path as CommandLineToArgvW
// reads it back), the icon resource of the icon
// copy `icon_copy` (an absolute path), the display name and APP_ID.
WindowProperties taskbar_properties(const std::filesystem::path &executable,
                                    const std::filesystem::path &icon_copy);

// Attaches a taskbar identity to `window` (its `taskbar_identity`), applied once, and gives it.
// No identity off Windows, under a Qt platform other than "windows", or when the icon copy
// cannot be made.
TaskbarIdentity *install_taskbar_identity(MainWindow &window);
// The same with the given shell, whatever the system.
TaskbarIdentity *install_taskbar_identity(MainWindow &window, std::unique_ptr<TaskbarShell> shell);

} // namespace telmir
