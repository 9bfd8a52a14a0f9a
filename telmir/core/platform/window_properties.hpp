// The AppUserModel properties of a window, written and read through the taskbar shell: the ids
// in their order, the COM initialisation each use makes and balances, and the texts of
// failures. Rules over the shell's seam, the same on every system.
#pragma once

#include "telmir/core/platform/taskbar_shell.hpp"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace telmir {

// Ids of the AppUserModel properties (format id 9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3), in the
// order they are always written and read.
inline constexpr int RELAUNCH_COMMAND = 2;
inline constexpr int RELAUNCH_ICON_RESOURCE = 3;
inline constexpr int RELAUNCH_DISPLAY_NAME = 4;
inline constexpr int APP_USER_MODEL_ID = 5;
inline constexpr int PROPERTY_IDS[] = {RELAUNCH_COMMAND, RELAUNCH_ICON_RESOURCE,
                                       RELAUNCH_DISPLAY_NAME, APP_USER_MODEL_ID};

// Property id -> string; in read results an id without a string value has none.
using WindowProperties = std::map<int, std::string>;
using ReadProperties = std::map<int, std::optional<std::string>>;

// A failing shell or COM call, its text naming the call and the HRESULT.
class ShellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The HRESULT as a signed number in lower-case hex: E_FAIL gives "-0x7fffbffb".
std::string hresult_text(ShellResult result);

// Writes (`values` given: every id with a string set, every other cleared) or reads (no
// `values`) the four properties of `window` through `shell`, with a COM initialisation of its
// own that is balanced only when it succeeded. Throws ShellError; gives the read values, or an
// empty map when writing.
ReadProperties _window_properties(TaskbarShell &shell, NativeWindow window,
                                  const std::optional<WindowProperties> &values = std::nullopt);

} // namespace telmir
