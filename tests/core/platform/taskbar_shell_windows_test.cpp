// The shell, COM and window calls of the taskbar identity on a real window of the system: the
// icons loaded from the icon file and kept by the window, COM initialised and balanced, the
// AppUserModel properties written and read through the window's property store, and the
// process's explicit application ID.
#include "telmir/core/platform/process_identity.hpp"
#include "telmir/core/platform/taskbar_shell.hpp"
#include "telmir/core/platform/window_properties.hpp"
#include "tests/core/platform/windows_test_support.hpp"
#include "tests/support/test_files.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace telmir {
namespace {

namespace fs = std::filesystem;

// Gives each test a real top-level window, never shown, and a shell of its own. The window is made
// and destroyed on the thread that runs the test, as DestroyWindow requires.
class TaskbarShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW type{};
        type.lpfnWndProc = DefWindowProcW;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"TelmirTaskbarShellTest";
        // The result is not checked: when several tests run in one process the class is already
        // registered, this call fails, and the first registration serves.
        RegisterClassW(&type);
        _window = CreateWindowExW(0, type.lpszClassName, L"TELMIR テスト", WS_OVERLAPPEDWINDOW, 0,
                                  0, 320, 200, nullptr, nullptr, type.hInstance, nullptr);
        // A fatal failure here skips the test's body but not TearDown, which is why TearDown
        // checks the handle for null.
        ASSERT_NE(_window, nullptr) << "CreateWindowExW: no window (no graphics driver?)";
        shell = taskbar_shell();
        ASSERT_NE(shell, nullptr);
    }
    void TearDown() override {
        if (_window != nullptr)
            DestroyWindow(_window);
    }
    NativeWindow window() const { return reinterpret_cast<NativeWindow>(_window); }

    std::unique_ptr<TaskbarShell> shell;

private:
    HWND _window = nullptr;
};

// COM for the test's thread, balanced however the test ends.
struct ComForTest {
    explicit ComForTest(TaskbarShell &s) : shell(s), result(s.co_initialize()) {}
    ~ComForTest() {
        // S_OK and S_FALSE both count as an initialisation and need a matching call. A failure
        // such as RPC_E_CHANGED_MODE is negative and must not be balanced.
        if (result >= 0)
            shell.co_uninitialize();
    }
    ComForTest(const ComForTest &) = delete;
    ComForTest &operator=(const ComForTest &) = delete;

    TaskbarShell &shell;
    const ShellResult result;
};

// The width and height of an icon's image.
std::pair<int, int> icon_size(IconHandle icon) {
    // GetIconInfo hands out copies of the icon's bitmaps, which the caller has to delete. A size
    // of 0 by 0 stands for failure and matches no size the tests expect.
    ICONINFO info{};
    if (!GetIconInfo(reinterpret_cast<HICON>(icon), &info))
        return {0, 0};
    BITMAP bitmap{};
    // A monochrome icon has no colour bitmap, so its mask is measured instead. That mask holds two
    // images one above the other, and its height would come out doubled.
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return {bitmap.bmWidth, bitmap.bmHeight};
}

// Setting an icon gives back the handle it replaces, or 0 when there was none. The test keeps
// ownership of its three icons throughout.
TEST_F(TaskbarShellTest, IconsLoadAtTheirSizeAndStayOnTheWindow) {
    const test::TempDir temp("telmir-taskbar");
    // The folder's name is not ASCII, so the path has to reach the system without loss.
    const fs::path folder = temp.path() / u8"データ" / "config";
    fs::create_directories(folder);
    const fs::path icon_file = folder / "telmir_taskbar_0123456789ab.ico";
    fs::copy_file(test::beside_tests("telmir.ico"), icon_file);

    const IconHandle small = shell->load_icon(icon_file, 16);
    const IconHandle big = shell->load_icon(icon_file, 32);
    ASSERT_NE(small, 0U);
    ASSERT_NE(big, 0U);
    EXPECT_EQ(icon_size(small), std::make_pair(16, 16));
    EXPECT_EQ(icon_size(big), std::make_pair(32, 32));
    EXPECT_EQ(shell->load_icon(folder / "absent.ico", 16), 0U);

    EXPECT_EQ(shell->window_icon(window(), IconKind::Small), 0U);
    EXPECT_EQ(shell->set_window_icon(window(), IconKind::Small, small), 0U);
    EXPECT_EQ(shell->set_window_icon(window(), IconKind::Big, big), 0U);
    EXPECT_EQ(shell->window_icon(window(), IconKind::Small), small);
    EXPECT_EQ(shell->window_icon(window(), IconKind::Big), big);

    const IconHandle second = shell->load_icon(icon_file, 16);
    // The small icon is loaded a second time to get a distinct handle, which tells the replaced
    // icon from the new one.
    EXPECT_EQ(shell->set_window_icon(window(), IconKind::Small, second), small);
    EXPECT_EQ(shell->window_icon(window(), IconKind::Small), second);
    // Setting 0 takes the icon off the window and still returns the one that was there.
    EXPECT_EQ(shell->set_window_icon(window(), IconKind::Small, 0), second);
    EXPECT_EQ(shell->set_window_icon(window(), IconKind::Big, 0), big);
    EXPECT_EQ(shell->window_icon(window(), IconKind::Small), 0U);
    EXPECT_EQ(shell->window_icon(window(), IconKind::Big), 0U);
    // The icons are destroyed only now that the window no longer refers to them.
    for (const IconHandle icon : {small, big, second})
        shell->destroy_icon(icon);
}

TEST_F(TaskbarShellTest, ComIsInitialisedForTheThreadAndBalanced) {
    EXPECT_EQ(shell->co_initialize(), SHELL_OK);
    // A repeated initialisation gives SHELL_FALSE but is counted all the same, hence the two calls
    // that follow.
    EXPECT_EQ(shell->co_initialize(), SHELL_FALSE);
    shell->co_uninitialize();
    shell->co_uninitialize();
    // A thread already in the multi-threaded apartment refuses the single-threaded one.
    ShellResult other = SHELL_OK;
    // An apartment belongs to a thread, so the conflict is set up on a thread of its own and
    // leaves the test's thread alone.
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        other = shell->co_initialize();
        // One call is enough: it balances the CoInitializeEx above, and the refused initialisation
        // added nothing to the count.
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, static_cast<ShellResult>(RPC_E_CHANGED_MODE));
}

TEST_F(TaskbarShellTest, PropertyValuesGoThroughTheWindowsStore) {
    // Declared outside the block that holds the store, so the store is released before COM is
    // uninitialised, also when the test is skipped or fails early.
    const ComForTest com(*shell);
    ASSERT_EQ(com.result, SHELL_OK);
    {
        std::unique_ptr<WindowPropertyStore> store;
        ASSERT_EQ(shell->open_property_store(window(), store), SHELL_OK);
        ASSERT_NE(store, nullptr);
        // The number after the comma is the icon's index within the file.
        const std::string icon =
            "C:\\Users\\テスト\\TELMIR\\config\\telmir_taskbar_0123456789ab.ico,0";
        // The quotes belong to the value, since the path contains a space.
        const std::string command = R"("C:\Program Files\TELMIR\TELMIR.exe")";
        EXPECT_EQ(store->set_value(RELAUNCH_COMMAND, command), SHELL_OK);
        EXPECT_EQ(store->set_value(RELAUNCH_ICON_RESOURCE, icon), SHELL_OK);
        EXPECT_EQ(store->set_value(RELAUNCH_DISPLAY_NAME, "TELMIR"), SHELL_OK);
        EXPECT_EQ(store->set_value(APP_USER_MODEL_ID, "Brevorn.TELMIR.Desktop"), SHELL_OK);
        std::optional<std::string> value;
        const ShellResult read = store->get_value(RELAUNCH_ICON_RESOURCE, value);
        if (read == static_cast<ShellResult>(E_NOTIMPL) && test::under_wine())
            GTEST_SKIP() << "Wine's store of SHGetPropertyStoreForWindow is a stub whose "
                            "IPropertyStore::GetValue gives E_NOTIMPL";
        EXPECT_EQ(read, SHELL_OK);
        EXPECT_EQ(value, icon);
        EXPECT_EQ(store->get_value(RELAUNCH_COMMAND, value), SHELL_OK);
        EXPECT_EQ(value, command);
        // VT_EMPTY removes the property.
        EXPECT_EQ(store->set_value(RELAUNCH_COMMAND, std::nullopt), SHELL_OK);
        // Reading a property that is not there succeeds and resets the value, which still held the
        // command.
        EXPECT_EQ(store->get_value(RELAUNCH_COMMAND, value), SHELL_OK);
        EXPECT_EQ(value, std::nullopt);
    }
}

TEST_F(TaskbarShellTest, PropertiesStayOnTheWindow) {
    if (test::under_wine())
        GTEST_SKIP() << "Wine's SHGetPropertyStoreForWindow is a stub that gives a new empty "
                        "store at every call, kept by no window";
    const ComForTest com(*shell);
    ASSERT_EQ(com.result, SHELL_OK);
    {
        // This store is released before a second one is opened, so the value read below must have
        // been kept by the window and not by the store object.
        std::unique_ptr<WindowPropertyStore> store;
        ASSERT_EQ(shell->open_property_store(window(), store), SHELL_OK);
        EXPECT_EQ(store->set_value(APP_USER_MODEL_ID, "Brevorn.TELMIR.Desktop"), SHELL_OK);
    }
    {
        std::unique_ptr<WindowPropertyStore> store;
        ASSERT_EQ(shell->open_property_store(window(), store), SHELL_OK);
        std::optional<std::string> value;
        EXPECT_EQ(store->get_value(APP_USER_MODEL_ID, value), SHELL_OK);
        EXPECT_EQ(value, "Brevorn.TELMIR.Desktop");
        // Properties should be removed before their window is destroyed, or the system does not
        // get their resources back.
        EXPECT_EQ(store->set_value(APP_USER_MODEL_ID, std::nullopt), SHELL_OK);
    }
}

// The identity's four properties written, read back and cleared on the window, as the taskbar
// identity does it.
TEST_F(TaskbarShellTest, TheFourPropertiesAreWrittenReadAndCleared) {
    const WindowProperties properties{
        {RELAUNCH_COMMAND, R"("C:\Program Files\TELMIR\TELMIR.exe")"},
        {RELAUNCH_ICON_RESOURCE, "C:\\データ\\config\\telmir_taskbar_0123456789ab.ico,0"},
        {RELAUNCH_DISPLAY_NAME, "TELMIR"},
        {APP_USER_MODEL_ID, "Brevorn.TELMIR.Desktop"},
    };
    // With a list the call writes, and without one it reads.
    EXPECT_TRUE(_window_properties(*shell, window(), properties).empty());
    if (test::under_wine()) {
        // Wine's store is a stub whose GetValue gives E_NOTIMPL: reading fails with its text.
        try {
            _window_properties(*shell, window());
            ADD_FAILURE() << "Wine's store read the properties";
        } catch (const ShellError &error) {
            // E_NOTIMPL is 0x80004001. As a signed 32-bit number that is 0x80004001 minus
            // 0x100000000, or -0x7fffbfff.
            EXPECT_STREQ(error.what(), "IPropertyStore::GetValue: -0x7fffbfff");
        }
    } else {
        ReadProperties expected;
        for (const auto &[id, value] : properties)
            expected[id] = value;
        EXPECT_EQ(_window_properties(*shell, window()), expected);
    }
    // An empty list clears all four properties. The read below still lists their ids, 2 to 5, each
    // without a value.
    EXPECT_TRUE(_window_properties(*shell, window(), WindowProperties{}).empty());
    if (!test::under_wine()) {
        EXPECT_EQ(_window_properties(*shell, window()),
                  (ReadProperties{
                      {2, std::nullopt}, {3, std::nullopt}, {4, std::nullopt}, {5, std::nullopt}}));
    }
}

// Each use initialises COM for itself and balances only that: a thread's own apartment stays
// as the thread made it, and a thread without one has none afterwards.
TEST_F(TaskbarShellTest, PropertyUsesLeaveTheThreadsApartmentAsTheyFoundIt) {
    HRESULT after_own = S_OK;
    HRESULT after_none = S_OK;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        (void)_window_properties(*shell, window(), WindowProperties{});
        // Had the call above released one initialisation too many, the thread would have no
        // apartment left and this would give S_OK.
        after_own = CoInitializeEx(nullptr, COINIT_MULTITHREADED); // still in it: S_FALSE
        // Two calls, one for the thread's own initialisation and one for the probe, whose S_FALSE
        // counts too.
        CoUninitialize();
        CoUninitialize();
    }).join();
    std::thread([&] {
        (void)_window_properties(*shell, window(), WindowProperties{});
        // A single-threaded apartment left behind would make this RPC_E_CHANGED_MODE.
        after_none = CoInitializeEx(nullptr, COINIT_MULTITHREADED); // none left: S_OK
        CoUninitialize();
    }).join();
    EXPECT_EQ(after_own, S_FALSE);
    EXPECT_EQ(after_none, S_OK);
}

// The ID is set for the whole process and stays in place for whatever runs after this test.
TEST(ProcessIdentity, TheProcessCarriesTheExplicitId) {
    set_process_identity("Brevorn.TELMIR.Desktop");
    PWSTR id = nullptr;
    const HRESULT result = GetCurrentProcessExplicitAppUserModelID(&id);
    if (result == E_NOTIMPL && test::under_wine())
        GTEST_SKIP() << "Wine's GetCurrentProcessExplicitAppUserModelID is a stub (E_NOTIMPL), "
                        "and its SetCurrentProcessExplicitAppUserModelID keeps nothing";
    ASSERT_EQ(result, S_OK);
    EXPECT_STREQ(id, L"Brevorn.TELMIR.Desktop");
    // The system allocates the text and the caller has to free it.
    CoTaskMemFree(id);
}

} // namespace
} // namespace telmir
