/*
 * Builds the application's icon and gives its Windows taskbar entry an identity: window icons,
 * relaunch properties and an icon copy that lives under the program's root. Installing first
 * writes that copy, named after a hash of its bytes, then builds the property set that points at
 * it, and only then touches the window. Failures while touching the window are kept as text rather
 * than thrown, and a later check reads the window back to tell whether everything took hold. Icon
 * handles are owned here and are freed only once the window no longer uses them.
 */
#include "telmir/gui/window/window_icon.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include <QByteArray>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QPixmap>
#include <QString>

#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/core/platform/process_identity.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "telmir/core/update/updater.hpp"
#include "telmir/gui/common/resources.hpp"
#include "telmir/gui/window/main_window.hpp"

namespace telmir {

namespace {

constexpr std::array<int, 7> ICON_SIZES{16, 24, 32, 48, 64, 128, 256};
constexpr int SMALL_ICON_PX = 16;
constexpr int BIG_ICON_PX = 32;
// Far above any icon file; only keeps a wrong file from being read whole.
constexpr std::size_t MAX_ICON_BYTES = std::size_t{64} << 20;
constexpr int HASH_DIGITS = 12;
constexpr const char *COPY_PREFIX = "telmir_taskbar_";
constexpr const char *LEGACY_COPY = "telmir_taskbar.ico";
constexpr const char *DISPLAY_NAME = "TELMIR";

std::filesystem::path asset_file(const char *name) {
    return std::filesystem::path(asset_path(QString::fromUtf8(name)).toStdU16String());
}

// Copies the char8_t units one by one into a plain string, so the bytes stay UTF-8 whatever the
// system's code page is.
std::string utf8(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Every outcome except Done ends in a SystemFileError; Failed leaves the switch for the last
// throw. Only a missing file sets the final argument to true.
std::string read_whole(const std::filesystem::path &path) {
    FileBytes read = read_regular_file(path, MAX_ICON_BYTES);
    switch (read.result) {
    case FileRead::Done:
        return std::move(read.bytes);
    case FileRead::Missing:
        throw SystemFileError("Cannot read", path, "No such file or directory", true);
    case FileRead::NotRegular:
        throw SystemFileError("Cannot read", path, "Not a regular file", false);
    case FileRead::TooLarge:
        throw SystemFileError("Cannot read", path, "File too large", false);
    case FileRead::Failed:
        break;
    }
    throw SystemFileError("Cannot read", path, "Input/output error", false);
}

// Twelve hex digits hold 48 bits of the hash. toHex() writes lower case, which is the only case
// is_icon_copy_name accepts.
std::string sha256_prefix(const std::string &bytes) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Sha256);
    return digest.toHex().left(HASH_DIGITS).toStdString();
}

// "telmir_taskbar.ico", or "telmir_taskbar_" with 12 lower-case hex digits and ".ico":
// the names earlier builds gave their copies. Nothing else in "config" is touched.
bool is_icon_copy_name(const std::string &name) {
    if (name == LEGACY_COPY)
        return true;
    const std::string prefix = COPY_PREFIX;
    const std::string suffix = ".ico";
    // A hashed name has 15 + 12 + 4 = 31 characters. The fixed length keeps the prefix and suffix
    // from overlapping and leaves exactly the digits for the loop below.
    if (name.size() != prefix.size() + HASH_DIGITS + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + HASH_DIGITS; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A folder that cannot be listed ends the loop without an exception, since the copy in use does
// not depend on this clearing up. Directories are skipped even when their name matches.
void remove_other_copies(const std::filesystem::path &folder, const std::string &kept) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        const std::string name = utf8(entries->path().filename());
        std::error_code kind_ec;
        if (name == kept || !is_icon_copy_name(name) || entries->is_directory(kind_ec))
            continue;
        remove_quietly(entries->path());
    }
}

} // namespace

QIcon application_icon() {
    const QPixmap image(asset_path(QStringLiteral("telmir.png")));
    QIcon icon;
    if (image.isNull())
        return icon;
    // Each size is the box the image is fitted into, so a 512×256 image would give 16×8 for size
    // 16. An unreadable image gives an empty icon instead.
    for (const int size : ICON_SIZES)
        icon.addPixmap(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return icon;
}

// The same APP_ID goes into the window's properties, so process and window name one taskbar group.
void set_process_identity() {
    set_process_identity(APP_ID);
}

// The name follows the content: unchanged bytes give the same path at each start, changed bytes a
// new one. Errors in reading, creating the folder or writing reach the caller.
std::filesystem::path persist_taskbar_icon(const std::filesystem::path &root,
                                           const std::filesystem::path &icon) {
    const std::string bytes = read_whole(icon);
    const std::string stem = COPY_PREFIX + sha256_prefix(bytes);
    const std::filesystem::path folder = root / "config";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / (stem + ".ico");
    // The bytes are compared although the name carries their hash, so a damaged copy or one that
    // is not a regular file is written again.
    const FileBytes present = read_regular_file(copy, MAX_ICON_BYTES);
    if (present.result != FileRead::Done || present.bytes != bytes) {
        // A copy the taskbar reads is never half-written: the new bytes arrive in one move.
        const std::filesystem::path staged = folder / (stem + ".tmp");
        write_new_durably(staged, bytes);
        replace_file(staged, copy);
    }
    // Runs last, so the older copies go only when the new one is in place.
    remove_other_copies(folder, stem + ".ico");
    return std::filesystem::canonical(copy);
}

std::filesystem::path persist_taskbar_icon(const std::filesystem::path &root) {
    return persist_taskbar_icon(root, asset_file("telmir.ico"));
}

// The icon resource is a path, a comma and an icon index; ",0" picks the file's first icon.
WindowProperties taskbar_properties(const std::filesystem::path &executable,
                                    const std::filesystem::path &icon_copy) {
    return {{RELAUNCH_COMMAND, windows_argument(utf8(executable))},
            {RELAUNCH_ICON_RESOURCE, utf8(icon_copy) + ",0"},
            {RELAUNCH_DISPLAY_NAME, DISPLAY_NAME},
            {APP_USER_MODEL_ID, APP_ID}};
}

// Writes the icon copy but leaves the window alone until apply(). An exception from the copy means
// that no identity object comes into being.
TaskbarIdentity::TaskbarIdentity(MainWindow &window, std::unique_ptr<TaskbarShell> shell)
    : _window(window), _shell(std::move(shell)), _icon_file(asset_file("telmir.ico")),
      _properties(taskbar_properties(executable_path(), persist_taskbar_icon(window.root))) {}

// Dropped without close (a window destroyed unclosed): the icons still leave the window before
// they are freed. The window is being destroyed, so its handle is the one the icons went to.
TaskbarIdentity::~TaskbarIdentity() {
    if (!_handles.empty())
        _remove_icons(_icon_window);
}

// Asked anew on each use, because Qt may give a widget another native handle during its life;
// winId() also creates the handle if there is none yet.
NativeWindow TaskbarIdentity::_native_window() const {
    return static_cast<NativeWindow>(_window.winId());
}

// Never passes on a std::exception: its text stays in _error, which makes verify() fail until a
// later apply() succeeds in full.
void TaskbarIdentity::apply() {
    try {
        const NativeWindow window = _native_window();
        _set_icons(window);
        _window_properties(*_shell, window, _properties);
        _error.clear();
    } catch (const std::exception &failure) {
        _error = failure.what();
    }
}

// The new pair is on the window before the old pair is freed, so the window never holds a
// destroyed icon.
void TaskbarIdentity::_set_icons(NativeWindow window) {
    const IconHandle small = _shell->load_icon(_icon_file, SMALL_ICON_PX);
    const IconHandle big = _shell->load_icon(_icon_file, BIG_ICON_PX);
    // Both icons are loaded before the window changes. If one fails, the other is freed and the
    // window keeps its earlier pair.
    if (small == 0 || big == 0) {
        if (small != 0)
            _shell->destroy_icon(small);
        if (big != 0)
            _shell->destroy_icon(big);
        throw ShellError("LoadImageW could not load both window icons");
    }
    _shell->set_window_icon(window, IconKind::Small, small);
    _shell->set_window_icon(window, IconKind::Big, big);
    _destroy_handles();
    _handles = {small, big};
    // Remembered for the destructor, which must not ask a half-destroyed window for its handle.
    _icon_window = window;
}

// Checks that both icons are present, not which ones they are, and that each expected property
// reads back unchanged; further properties on the window do not matter.
bool TaskbarIdentity::verify() {
    if (!_error.empty())
        return false;
    const NativeWindow window = _native_window();
    if (_shell->window_icon(window, IconKind::Small) == 0 ||
        _shell->window_icon(window, IconKind::Big) == 0)
        return false;
    const ReadProperties read = _window_properties(*_shell, window);
    for (const auto &[id, value] : _properties) {
        const auto found = read.find(id);
        if (found == read.end() || found->second != value)
            return false;
    }
    return true;
}

// Needs the window still alive. It leaves _handles empty, so the destructor then has nothing to
// do.
void TaskbarIdentity::close() {
    const NativeWindow window = _native_window();
    try {
        _window_properties(*_shell, window, WindowProperties{});
    } catch (const std::exception &) {
        // The icons are taken away all the same; a property left behind only names the program.
    }
    _remove_icons(window);
}

void TaskbarIdentity::_remove_icons(NativeWindow window) {
    _shell->set_window_icon(window, IconKind::Small, 0);
    _shell->set_window_icon(window, IconKind::Big, 0);
    _destroy_handles();
}

void TaskbarIdentity::_destroy_handles() {
    for (const IconHandle handle : _handles)
        _shell->destroy_icon(handle);
    // Emptying the list keeps a handle from being destroyed twice.
    _handles.clear();
}

TaskbarIdentity *install_taskbar_identity(MainWindow &window) {
    // Other Qt platforms, such as "offscreen", get no identity, and callers must expect null.
    if (QGuiApplication::platformName() != QStringLiteral("windows"))
        return nullptr;
    std::unique_ptr<TaskbarShell> shell = taskbar_shell();
    if (!shell)
        return nullptr;
    return install_taskbar_identity(window, std::move(shell));
}

// The window owns the result, so the pointer holds only until the identity is replaced or reset. A
// non-null pointer does not mean that apply() succeeded; verify() tells.
TaskbarIdentity *install_taskbar_identity(MainWindow &window, std::unique_ptr<TaskbarShell> shell) {
    // The earlier identity takes its icons off the window first, and if the new one cannot be
    // built the window is left with none.
    window.taskbar_identity.reset();
    try {
        window.taskbar_identity = std::make_unique<TaskbarIdentity>(window, std::move(shell));
    } catch (const SystemFileError &) {
        // An icon file that cannot be read or copied costs only the taskbar identity; filesystem
        // errors arrive through std::system_error below.
        return nullptr;
    } catch (const std::system_error &) {
        return nullptr;
    }
    window.taskbar_identity->apply();
    return window.taskbar_identity.get();
}

} // namespace telmir
