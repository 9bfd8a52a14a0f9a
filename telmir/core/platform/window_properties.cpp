#include "telmir/core/platform/window_properties.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <utility>

namespace telmir {

namespace {

bool succeeded(ShellResult result) {
    return result >= 0;
}

// Balances the COM initialisation of one property-store use, and only a successful one: a
// failed CoInitializeEx (a thread already in the other apartment model) took no reference.
class ComScope {
public:
    explicit ComScope(TaskbarShell &shell) : _shell(shell), _result(shell.co_initialize()) {}
    ~ComScope() {
        if (_result == SHELL_OK || _result == SHELL_FALSE)
            _shell.co_uninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    TaskbarShell &_shell;
    ShellResult _result;
};

void check(ShellResult result, const char *call) {
    if (!succeeded(result))
        throw ShellError(std::string(call) + ": " + hresult_text(result));
}

} // namespace

std::string hresult_text(ShellResult result) {
    const std::int64_t value = result;
    const auto magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, magnitude, 16);
    return std::string(value < 0 ? "-0x" : "0x") + std::string(digits, written.ptr);
}

ReadProperties _window_properties(TaskbarShell &shell, NativeWindow window,
                                  const std::optional<WindowProperties> &values) {
    const ComScope com(shell);
    // Declared after the COM scope, so the store is released before COM is uninitialised.
    std::unique_ptr<WindowPropertyStore> store;
    const ShellResult opened = shell.open_property_store(window, store);
    if (!succeeded(opened) || !store)
        throw ShellError("SHGetPropertyStoreForWindow: " + hresult_text(opened));
    ReadProperties read;
    for (const int id : PROPERTY_IDS) {
        if (values) {
            const auto found = values->find(id);
            const std::optional<std::string> value =
                found == values->end() ? std::nullopt : std::optional(found->second);
            check(store->set_value(id, value), "IPropertyStore::SetValue");
        } else {
            std::optional<std::string> value;
            check(store->get_value(id, value), "IPropertyStore::GetValue");
            read[id] = std::move(value);
        }
    }
    return read;
}

} // namespace telmir
