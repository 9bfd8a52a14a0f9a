#include "telmir/core/platform/taskbar_shell.hpp"

namespace telmir {

// Other desktops group windows by the program's desktop entry and take the icon Qt sets.
std::unique_ptr<TaskbarShell> taskbar_shell() {
    return nullptr;
}

} // namespace telmir
