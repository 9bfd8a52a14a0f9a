// The Windows shell, COM and window calls behind the taskbar identity of a window, one small
// call each, so that the identity's own rules run and are tested on every system while only
// this seam touches the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace telmir {

// An HRESULT as the system gives it: negative is a failure, 0 (S_OK) and 1 (S_FALSE) succeed.
using ShellResult = std::int32_t;
inline constexpr ShellResult SHELL_OK = 0;
inline constexpr ShellResult SHELL_FALSE = 1;

// Window and icon handles as pointer-sized numbers; 0 is no handle.
using NativeWindow = std::uintptr_t;
using IconHandle = std::uintptr_t;

// The two icons of a window, with their WM_SETICON / WM_GETICON numbers.
enum class IconKind : int { Small = 0, Big = 1 };

// The AppUserModel property set of one window, opened with SHGetPropertyStoreForWindow;
// dropping it releases the store. Ids are the property ids of that set (2 to 5).
class WindowPropertyStore {
public:
    WindowPropertyStore() = default;
    virtual ~WindowPropertyStore() = default;
    WindowPropertyStore(const WindowPropertyStore &) = delete;
    WindowPropertyStore &operator=(const WindowPropertyStore &) = delete;

    // IPropertyStore::SetValue with a VT_LPWSTR copy of the UTF-8 `value`, or with VT_EMPTY
    // (which removes the property) when there is none.
    virtual ShellResult set_value(int id, const std::optional<std::string> &value) = 0;
    // IPropertyStore::GetValue: `value` becomes the UTF-8 string of a VT_LPWSTR value with a
    // string, and no value for anything else.
    virtual ShellResult get_value(int id, std::optional<std::string> &value) = 0;
};

class TaskbarShell {
public:
    TaskbarShell() = default;
    virtual ~TaskbarShell() = default;
    TaskbarShell(const TaskbarShell &) = delete;
    TaskbarShell &operator=(const TaskbarShell &) = delete;

    // LoadImageW of the icon file at `size` x `size` pixels; 0 when it cannot be loaded.
    virtual IconHandle load_icon(const std::filesystem::path &file, int size) = 0;
    virtual void destroy_icon(IconHandle icon) = 0;
    // WM_SETICON; gives the icon the window held before.
    virtual IconHandle set_window_icon(NativeWindow window, IconKind kind, IconHandle icon) = 0;
    // WM_GETICON; 0 when the window holds none of that kind.
    virtual IconHandle window_icon(NativeWindow window, IconKind kind) = 0;
    // CoInitializeEx for a single-threaded apartment, and its balance.
    virtual ShellResult co_initialize() = 0;
    virtual void co_uninitialize() = 0;
    // SHGetPropertyStoreForWindow; `store` is set only when the result succeeds.
    virtual ShellResult open_property_store(NativeWindow window,
                                            std::unique_ptr<WindowPropertyStore> &store) = 0;
};

// The system's shell on Windows; none elsewhere, where windows have no taskbar identity.
std::unique_ptr<TaskbarShell> taskbar_shell();

} // namespace telmir
