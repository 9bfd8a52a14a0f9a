/*
 * Carries out the taskbar seam with real Win32, COM and shell calls and adds no rules of its own.
 * Handles cross the interface as plain numbers and are cast back at each call. Opening a window's
 * property store wraps the COM pointer in an object that releases it when dropped, and that object
 * converts text between UTF-8 and UTF-16. COM must be initialised on the calling thread before a
 * store is opened, and the store dropped before the matching uninitialise.
 */
#include "telmir/core/platform/taskbar_shell.hpp"

#include "telmir/core/platform/wide_text_windows.hpp"

#include <windows.h>

#include <objbase.h>
#include <propidl.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <string>

namespace telmir {

namespace {

// The AppUserModel property set of the shell; ids 2 to 5 are the relaunch command, relaunch
// icon, relaunch display name and ID.
constexpr GUID APP_USER_MODEL_FORMAT{
    0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};

PROPERTYKEY property_key(int id) {
    return PROPERTYKEY{APP_USER_MODEL_FORMAT, static_cast<DWORD>(id)};
}

HWND to_hwnd(NativeWindow window) {
    return reinterpret_cast<HWND>(window);
}

class SystemPropertyStore final : public WindowPropertyStore {
public:
    // Takes over the caller's reference without an AddRef. The pointer must not be null, because
    // the destructor calls through it unchecked.
    explicit SystemPropertyStore(IPropertyStore *store) noexcept : _store(store) {}
    ~SystemPropertyStore() override { _store->Release(); }
    SystemPropertyStore(const SystemPropertyStore &) = delete;
    SystemPropertyStore &operator=(const SystemPropertyStore &) = delete;

    ShellResult set_value(int id, const std::optional<std::string> &value) override {
        const PROPERTYKEY key = property_key(id);
        PROPVARIANT variant;
        PropVariantInit(&variant); // VT_EMPTY: removes the property
        // SetValue copies the value, so the text stays this function's own and is freed by it,
        // never by PropVariantClear.
        std::wstring text;
        // An empty string still counts as a value and goes out as VT_LPWSTR; no value leaves
        // VT_EMPTY. `text` is declared outside this block so that its buffer outlives the SetValue
        // call.
        if (value) {
            text = windows::to_wide(*value);
            variant.vt = VT_LPWSTR;
            variant.pwszVal = text.data();
        }
        return _store->SetValue(key, variant);
    }

    ShellResult get_value(int id, std::optional<std::string> &value) override {
        const PROPERTYKEY key = property_key(id);
        PROPVARIANT variant;
        PropVariantInit(&variant);
        const HRESULT result = _store->GetValue(key, &variant);
        value.reset();
        if (SUCCEEDED(result) && variant.vt == VT_LPWSTR && variant.pwszVal != nullptr) {
            // The string belongs to the variant, so it is converted before PropVariantClear frees
            // it, and the variant is cleared even if the conversion throws.
            try {
                value = windows::to_utf8(variant.pwszVal);
            } catch (...) {
                PropVariantClear(&variant);
                throw;
            }
        }
        PropVariantClear(&variant);
        return result;
    }

private:
    IPropertyStore *_store;
};

class SystemTaskbarShell final : public TaskbarShell {
public:
    // Loaded without LR_SHARED, so the caller owns the icon and must hand it to destroy_icon once
    // no window uses it.
    IconHandle load_icon(const std::filesystem::path &file, int size) override {
        return reinterpret_cast<IconHandle>(
            LoadImageW(nullptr, file.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
    }

    void destroy_icon(IconHandle icon) override { DestroyIcon(reinterpret_cast<HICON>(icon)); }

    IconHandle set_window_icon(NativeWindow window, IconKind kind, IconHandle icon) override {
        return static_cast<IconHandle>(SendMessageW(
            to_hwnd(window), WM_SETICON, static_cast<WPARAM>(kind), static_cast<LPARAM>(icon)));
    }

    IconHandle window_icon(NativeWindow window, IconKind kind) override {
        return static_cast<IconHandle>(
            SendMessageW(to_hwnd(window), WM_GETICON, static_cast<WPARAM>(kind), 0));
    }

    // S_FALSE means the thread was already initialised and still needs a co_uninitialize; a
    // failure such as RPC_E_CHANGED_MODE must not be balanced.
    ShellResult co_initialize() override {
        return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }

    void co_uninitialize() override { CoUninitialize(); }

    ShellResult open_property_store(NativeWindow window,
                                    std::unique_ptr<WindowPropertyStore> &store) override {
        IPropertyStore *opened = nullptr;
        const HRESULT result = SHGetPropertyStoreForWindow(to_hwnd(window), IID_IPropertyStore,
                                                           reinterpret_cast<void **>(&opened));
        if (FAILED(result))
            return result;
        // A success without a pointer becomes a failure, which keeps the wrapper's pointer
        // non-null.
        if (opened == nullptr)
            return E_POINTER;
        store = std::make_unique<SystemPropertyStore>(opened);
        return result;
    }
};

} // namespace

std::unique_ptr<TaskbarShell> taskbar_shell() {
    return std::make_unique<SystemTaskbarShell>();
}

} // namespace telmir
