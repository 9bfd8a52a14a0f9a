// The application icon, the icon copy under the data root, and the taskbar identity driven
// through a recording shell that stands for the Windows shell, COM and window calls.
#include "main_window_fixture.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include "telmir/core/platform/files.hpp"
#include "telmir/core/platform/paths.hpp"
#include "telmir/core/update/updater.hpp"
#include "telmir/gui/window/window_icon.hpp"

namespace telmir::test {
namespace {

// The HRESULT bit patterns are cast to a signed type, so failures are negative: 0x80004005 becomes
// -0x7fffbffb, the form the expected error texts below have.
constexpr ShellResult E_FAIL_CODE = static_cast<ShellResult>(0x80004005u);
constexpr ShellResult E_ACCESSDENIED_CODE = static_cast<ShellResult>(0x80070005u);
constexpr ShellResult RPC_E_CHANGED_MODE_CODE = static_cast<ShellResult>(0x80010106u);
constexpr ShellResult E_OUTOFMEMORY_CODE = static_cast<ShellResult>(0x8007000Eu);

// What the recording shell saw and what it answers; shared with the test, since the identity
// owns the shell itself.
struct ShellState {
    // Every call is logged in order as text, such as "load 16" or "set 2 EMPTY", and most tests
    // compare this log as a whole, so changing a wording here means changing the expected lists.
    std::vector<std::string> calls;
    // Index 0 is the small icon and 1 the big one. A kind that was never set reads as 0, which
    // stands for no icon.
    std::map<int, IconHandle> icons;                  // by IconKind, as WM_GETICON gives them
    // An id holding nullopt was explicitly emptied, while an absent id was never written;
    // get_value answers both alike.
    std::map<int, std::optional<std::string>> values; // the window's properties
    // Grows in load_icon and shrinks in destroy_icon, so whatever is left after a test step is
    // exactly what the identity still has to free.
    std::set<IconHandle> live;                        // loaded and not yet destroyed
    // Raised before use, so the first handle is 101. A failed load does not raise it, which keeps
    // it equal to the handle loaded last.
    IconHandle next = 100;

    // Injected failures.
    std::set<int> unloadable_sizes;
    // These results are returned as they stand; only a negative one counts as a failure.
    ShellResult co_initialize = SHELL_OK;
    ShellResult open = SHELL_OK;
    std::map<int, ShellResult> set_fails; // property id -> result
    std::map<int, ShellResult> get_fails;

    long count(const std::string &call) const { return std::ranges::count(calls, call); }
    // Position of the first such call, or calls.size() when there is none, so an order check means
    // something only once both calls are known to have happened.
    std::ptrdiff_t index(const std::string &call) const {
        return std::ranges::find(calls, call) - calls.begin();
    }
};

// Spells a cleared property as "EMPTY" so that the log tells clearing from setting an empty
// string.
std::string shown(const std::optional<std::string> &value) {
    return value ? *value : "EMPTY";
}

// Property store that logs to the shared state and keeps its values there, so they outlast the
// store and a later one opened on the same window reads them back.
class RecordingStore final : public WindowPropertyStore {
public:
    explicit RecordingStore(ShellState &state) : _state(state) {}
    // The destructor is the only trace of the store's lifetime; the tests use this entry to check
    // that the store goes before COM is uninitialised.
    ~RecordingStore() override { _state.calls.push_back("release"); }
    RecordingStore(const RecordingStore &) = delete;
    RecordingStore &operator=(const RecordingStore &) = delete;

    ShellResult set_value(int id, const std::optional<std::string> &value) override {
        _state.calls.push_back("set " + std::to_string(id) + " " + shown(value));
        // The call is logged before it fails, and the earlier value stays, as a refused write
        // would leave it.
        if (_state.set_fails.contains(id))
            return _state.set_fails.at(id);
        _state.values[id] = value;
        return SHELL_OK;
    }
    ShellResult get_value(int id, std::optional<std::string> &value) override {
        _state.calls.push_back("get " + std::to_string(id));
        if (_state.get_fails.contains(id))
            return _state.get_fails.at(id);
        const auto found = _state.values.find(id);
        value = found == _state.values.end() ? std::nullopt : found->second;
        return SHELL_OK;
    }

private:
    // Held by reference, so the state has to outlive each store opened on it.
    ShellState &_state;
};

// Shell whose answers come from ShellState. It also checks icon ownership itself: any test that
// makes the identity free a handle twice, or free one still on the window, fails inside
// destroy_icon.
class RecordingShell final : public TaskbarShell {
public:
    explicit RecordingShell(std::shared_ptr<ShellState> state) : _state(std::move(state)) {}

    IconHandle load_icon(const std::filesystem::path &, int size) override {
        _state->calls.push_back("load " + std::to_string(size));
        // Zero means the load failed. No handle is used up and nothing enters the live set.
        if (_state->unloadable_sizes.contains(size))
            return 0;
        const IconHandle icon = ++_state->next;
        _state->live.insert(icon);
        return icon;
    }
    void destroy_icon(IconHandle icon) override {
        _state->calls.push_back("destroy " + std::to_string(icon));
        // erase returns 1 only for a handle that was loaded and not yet freed, so a second destroy
        // or an unknown handle is reported here.
        EXPECT_EQ(_state->live.erase(icon), 1U) << "destroyed twice or never loaded: " << icon;
        // Forces the order of a swap: the window must be given another icon, or 0, before the old
        // one may be freed.
        for (const auto &[kind, held] : _state->icons)
            EXPECT_NE(held, icon) << "destroyed while the window holds it";
    }
    IconHandle set_window_icon(NativeWindow, IconKind kind, IconHandle icon) override {
        const char *name = kind == IconKind::Small ? "small" : "big";
        _state->calls.push_back(std::string("seticon ") + name + " " + std::to_string(icon));
        // Hands back the icon that was set before, as WM_SETICON does; the first call for a kind
        // gives 0.
        return std::exchange(_state->icons[static_cast<int>(kind)], icon);
    }
    IconHandle window_icon(NativeWindow, IconKind kind) override {
        _state->calls.push_back(kind == IconKind::Small ? "geticon small" : "geticon big");
        return _state->icons[static_cast<int>(kind)];
    }
    ShellResult co_initialize() override {
        _state->calls.push_back("co_initialize");
        return _state->co_initialize;
    }
    void co_uninitialize() override { _state->calls.push_back("co_uninitialize"); }
    ShellResult open_property_store(NativeWindow,
                                    std::unique_ptr<WindowPropertyStore> &store) override {
        _state->calls.push_back("open");
        // On failure the store pointer is left untouched, so no store exists and no "release" is
        // ever logged.
        if (_state->open < 0)
            return _state->open;
        store = std::make_unique<RecordingStore>(*_state);
        return _state->open;
    }

private:
    std::shared_ptr<ShellState> _state;
};

std::string text(IconHandle icon) {
    return std::to_string(icon);
}

// A window on a temporary root with an identity that drives the recording shell.
struct IdentityOnWindow {
    // The order of these members matters: the window needs the root and the identity needs both
    // window and shell. They are destroyed in reverse, and the state lives on through the
    // RecordingShell's own shared pointer while the window goes down.
    WindowRoot root;
    std::unique_ptr<MainWindow> window = root.open();
    std::shared_ptr<ShellState> shell = std::make_shared<ShellState>();
    // Not owned here: the window holds the identity, so this pointer is valid only as long as the
    // window exists.
    TaskbarIdentity *identity =
        install_taskbar_identity(*window, std::make_unique<RecordingShell>(shell));
};

// One complete pass over the properties: ids 2 to 5 in ascending order, with the store released
// before COM is uninitialised. Both a first and a repeated apply end with it.
const std::vector<std::string> SET_ALL = {"co_initialize", "open",  "set 2",   "set 3",
                                          "set 4",         "set 5", "release", "co_uninitialize"};

// The calls with property values cut off after the id, for comparing sequences.
std::vector<std::string> without_values(const std::vector<std::string> &calls) {
    std::vector<std::string> out;
    out.reserve(calls.size());
    // The space in "set " keeps "seticon" calls whole. Five characters are enough because the ids
    // have one digit: "set 4 TELMIR" becomes "set 4".
    for (const std::string &call : calls)
        out.push_back(call.starts_with("set ") ? call.substr(0, 5) : call);
    return out;
}

TEST(ApplicationIcon, HoldsTheSevenSizesOfThePackagedImage) {
    const QIcon icon = application_icon();
    ASSERT_FALSE(icon.isNull());
    QList<QSize> sizes = icon.availableSizes();
    // Sorted by width so that the comparison does not depend on the order in which the icon
    // reports its sizes.
    std::ranges::sort(sizes, [](QSize a, QSize b) { return a.width() < b.width(); });
    const QList<QSize> expected{{16, 16}, {24, 24},   {32, 32},  {48, 48},
                                {64, 64}, {128, 128}, {256, 256}};
    EXPECT_EQ(sizes, expected);
    WindowRoot root;
    EXPECT_FALSE(root.open()->windowIcon().pixmap(32, 32).isNull());
}

TEST(TaskbarInstall, OffscreenGivesNoIdentityAndClosesWithoutOne) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    WindowRoot root;
    auto window = root.open();
    // Called without a shell, so the platform decides: offscreen there is no taskbar to talk to,
    // and the window has to work and close with a null identity.
    EXPECT_EQ(install_taskbar_identity(*window), nullptr);
    EXPECT_EQ(window->taskbar_identity, nullptr);
    EXPECT_TRUE(window->close());
    // No icon copy is made either.
    for (const auto &entry : std::filesystem::directory_iterator(root.path() / "config"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("telmir_taskbar"));
}

TEST(TaskbarInstall, AttachesAnAppliedIdentityWithItsProperties) {
    IdentityOnWindow t;
    ASSERT_NE(t.identity, nullptr);
    EXPECT_EQ(t.window->taskbar_identity.get(), t.identity);
    EXPECT_EQ(t.identity->error(), "");
    EXPECT_EQ(t.identity->handles().size(), 2U);

    const std::filesystem::path exe = executable_path();
    // The copy's name contains a hash of the icon, so it is found by its extension rather than by
    // a fixed name.
    const auto copies = std::filesystem::directory_iterator(t.root.path() / "config");
    std::filesystem::path copy;
    for (const auto &entry : copies)
        if (entry.path().extension() == ".ico")
            copy = entry.path();
    ASSERT_FALSE(copy.empty());
    // Id 2 is the executable quoted as a command-line argument, and id 3 is the canonical path of
    // the copy followed by ",0", the index of the icon within that file. Both depend on the
    // machine, hence they are computed here.
    const WindowProperties expected{{2, windows_argument(exe.string())},
                                    {3, std::filesystem::canonical(copy).string() + ",0"},
                                    {4, "TELMIR"},
                                    {5, "Brevorn.TELMIR.Desktop"}};
    EXPECT_EQ(t.identity->properties(), expected);
    for (const auto &[id, value] : expected)
        EXPECT_EQ(t.shell->values[id], value) << id;
    EXPECT_TRUE(t.identity->verify());
}

TEST(TaskbarInstall, NoIdentityWhenTheIconCopyCannotBeWritten) {
    WindowRoot root;
    auto window = root.open();
    // The copy is staged beside itself; a folder in the staging file's place stops the write.
    const std::filesystem::path copy = persist_taskbar_icon(root.path());
    // The copy has to go first: with the right bytes already in place nothing would be written,
    // and the blocked staging file would not matter.
    std::filesystem::remove(copy);
    std::filesystem::create_directories(std::filesystem::path(copy).replace_extension(".tmp") /
                                        "x");
    auto shell = std::make_shared<ShellState>();
    EXPECT_EQ(install_taskbar_identity(*window, std::make_unique<RecordingShell>(shell)), nullptr);
    EXPECT_EQ(window->taskbar_identity, nullptr);
    // The icon copy is made before the shell is used at all, so a failure there leaves the window
    // untouched and no handles to free.
    EXPECT_TRUE(shell->calls.empty());
}

TEST(TaskbarIdentityApply, SecondApplySetsNewIconsBeforeFreeingTheFirstPair) {
    IdentityOnWindow t;
    const std::vector<IconHandle> first = t.identity->handles();
    const std::vector<std::string> first_calls = without_values(t.shell->calls);
    // Icons come before properties. With a fresh state the handles are 101 and 102, so the log
    // starts with "load 16", "load 32", "seticon small 101", "seticon big 102".
    const std::vector<std::string> expected_first = [&] {
        std::vector<std::string> calls{"load 16", "load 32", "seticon small " + text(first[0]),
                                       "seticon big " + text(first[1])};
        calls.insert(calls.end(), SET_ALL.begin(), SET_ALL.end());
        return calls;
    }();
    EXPECT_EQ(first_calls, expected_first);

    t.shell->calls.clear();
    t.identity->apply();
    const std::vector<IconHandle> second = t.identity->handles();
    ASSERT_EQ(second.size(), 2U);
    // The second pair must be newly loaded handles (103 and 104 here); sharing one with the first
    // pair would leave the window with an icon that is then destroyed.
    EXPECT_TRUE(std::ranges::find_first_of(first, second) == first.end());
    std::vector<std::string> expected{"load 16",
                                      "load 32",
                                      "seticon small " + text(second[0]),
                                      "seticon big " + text(second[1]),
                                      "destroy " + text(first[0]),
                                      "destroy " + text(first[1])};
    expected.insert(expected.end(), SET_ALL.begin(), SET_ALL.end());
    EXPECT_EQ(without_values(t.shell->calls), expected);
    // Exactly the new pair is alive: the first pair was freed and nothing leaked.
    EXPECT_EQ(t.shell->live, std::set<IconHandle>(second.begin(), second.end()));
    EXPECT_EQ(t.shell->icons[0], second[0]);
    EXPECT_EQ(t.shell->icons[1], second[1]);
    EXPECT_TRUE(t.identity->verify());
}

TEST(TaskbarIdentityClose, TakesPropertiesAndIconsAwayAndVerifyFails) {
    IdentityOnWindow t;
    const std::vector<IconHandle> held = t.identity->handles();
    t.shell->calls.clear();
    t.identity->close();
    // Closing clears all four properties, then takes both icons off the window with 0, and only
    // then destroys them. Any other order of the last two steps would trip the check in
    // destroy_icon.
    EXPECT_EQ(t.shell->calls,
              (std::vector<std::string>{"co_initialize", "open", "set 2 EMPTY", "set 3 EMPTY",
                                        "set 4 EMPTY", "set 5 EMPTY", "release", "co_uninitialize",
                                        "seticon small 0", "seticon big 0",
                                        "destroy " + text(held[0]), "destroy " + text(held[1])}));
    EXPECT_TRUE(t.identity->handles().empty());
    EXPECT_TRUE(t.shell->live.empty());
    EXPECT_EQ(t.identity->error(), "");
    EXPECT_FALSE(t.identity->verify());
}

TEST(TaskbarIdentityClose, FailingPropertiesStillRemoveTheIcons) {
    IdentityOnWindow t;
    // The failure is set only after the install, so there are icons and properties to take away
    // when the store can no longer be opened.
    t.shell->open = E_FAIL_CODE;
    t.identity->close();
    EXPECT_TRUE(t.shell->live.empty());
    EXPECT_EQ(t.shell->icons[0], 0U);
    EXPECT_EQ(t.shell->icons[1], 0U);
}

TEST(TaskbarIdentityClose, ClosingTheWindowClosesItsIdentity) {
    IdentityOnWindow t;
    t.shell->calls.clear();
    EXPECT_TRUE(t.window->close());
    // The window's close must run the identity's close by itself; the test never calls the latter.
    EXPECT_EQ(t.shell->count("seticon small 0"), 1);
    EXPECT_TRUE(t.shell->live.empty());
    EXPECT_FALSE(t.shell->values[5].has_value());
}

// Each call of an apply fails once, after a first apply that succeeded.
TEST(TaskbarIdentityApply, FailuresLeaveTheirTextAndTheRightIcons) {
    struct Case {
        const char *name;
        // A plain function pointer is enough, since the lambdas below capture nothing and work
        // only on the state they are given.
        void (*inject)(ShellState &);
        std::string error;
        // True for failures that come after the icon swap, where the new pair is already on the
        // window and stays there.
        bool new_icons_kept;
        // Beginnings of log entries that must not appear, showing at which step the apply stopped.
        std::vector<std::string> not_called;
    };
    // The codes in the texts are the signed values in hex: 0x80070005 minus 2^32 is -0x7ff8fffb,
    // and 0x8007000E gives -0x7ff8fff2. An icon failure must stop before "open", and a failure on
    // id 2 before "set 3".
    const std::vector<Case> cases{
        {"small icon",
         [](ShellState &s) { s.unloadable_sizes = {16}; },
         "LoadImageW could not load both window icons",
         false,
         {"open"}},
        {"big icon",
         [](ShellState &s) { s.unloadable_sizes = {32}; },
         "LoadImageW could not load both window icons",
         false,
         {"open"}},
        {"property store",
         [](ShellState &s) { s.open = E_FAIL_CODE; },
         "SHGetPropertyStoreForWindow: -0x7fffbffb",
         true,
         {"set 2", "release"}},
        {"first property",
         [](ShellState &s) { s.set_fails[2] = E_ACCESSDENIED_CODE; },
         "IPropertyStore::SetValue: -0x7ff8fffb",
         true,
         {"set 3"}},
        {"last property",
         [](ShellState &s) { s.set_fails[5] = E_OUTOFMEMORY_CODE; },
         "IPropertyStore::SetValue: -0x7ff8fff2",
         true,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case: its install does the successful first apply, which leaves
        // handles 101 and 102 in place before the failure is injected.
        IdentityOnWindow t;
        const std::vector<IconHandle> before = t.identity->handles();
        t.shell->calls.clear();
        c.inject(*t.shell);
        t.identity->apply();
        EXPECT_EQ(t.identity->error(), c.error);
        const std::vector<IconHandle> after = t.identity->handles();
        if (c.new_icons_kept) {
            EXPECT_NE(after, before);
            EXPECT_EQ(t.shell->icons[0], after[0]);
            EXPECT_EQ(t.shell->icons[1], after[1]);
            // COM is uninitialised once even when opening the store or setting a value failed.
            EXPECT_EQ(t.shell->count("co_uninitialize"), 1);
        } else {
            // The one that loaded is freed; the window keeps the earlier pair.
            EXPECT_EQ(after, before);
            EXPECT_EQ(t.shell->icons[0], before[0]);
            EXPECT_EQ(t.shell->icons[1], before[1]);
            // next is the handle of the one icon that did load, 103. Both sizes are tried even if
            // the small one fails, so in either case there is one icon to free that never reached
            // the window.
            EXPECT_EQ(t.shell->count("seticon small " + text(t.shell->next)), 0);
            EXPECT_EQ(t.shell->count("destroy " + text(t.shell->next)), 1);
        }
        // Holds for both outcomes: the identity's handles and the loaded icons are the same set,
        // so no failure path leaks.
        EXPECT_EQ(t.shell->live, std::set<IconHandle>(after.begin(), after.end()));
        for (const std::string &call : t.shell->calls)
            for (const std::string &missing : c.not_called)
                EXPECT_FALSE(call.starts_with(missing)) << call;
        // After an icon failure the window still matches the first apply completely, so verify has
        // to take the failed apply itself into account and not just compare values.
        EXPECT_FALSE(t.identity->verify());

        // The next apply that succeeds clears the text again.
        const ShellState kept = *t.shell;
        *t.shell = ShellState{};
        // The state is reset in place because the shell shares this very object. Icons and live
        // handles are carried over so that freeing the held pair still passes the checks, and the
        // counter so that new handles cannot repeat old ones.
        t.shell->icons = kept.icons;
        t.shell->live = kept.live;
        t.shell->next = kept.next;
        t.identity->apply();
        EXPECT_EQ(t.identity->error(), "");
        EXPECT_TRUE(t.identity->verify());
    }
}

TEST(TaskbarIdentityVerify, ChecksIconsThenEveryPropertyAndThrowsWhenReadingFails) {
    IdentityOnWindow t;
    ASSERT_TRUE(t.identity->verify());

    // A different value and a cleared one both count as a mismatch, and putting the right one back
    // makes verify succeed again: it reads the window each time and keeps no earlier verdict.
    t.shell->values[4] = "OTHER";
    EXPECT_FALSE(t.identity->verify());
    t.shell->values[4] = std::nullopt;
    EXPECT_FALSE(t.identity->verify());
    t.shell->values[4] = "TELMIR";
    EXPECT_TRUE(t.identity->verify());

    t.shell->calls.clear();
    t.shell->icons[1] = 0;
    EXPECT_FALSE(t.identity->verify());
    // Both icons are read, and a mismatch ends the check before COM is even initialised.
    EXPECT_EQ(t.shell->calls, (std::vector<std::string>{"geticon small", "geticon big"}));
    t.shell->icons[1] = t.identity->handles()[1];

    // A property that cannot be read is an error rather than a mismatch, so verify throws instead
    // of returning false.
    t.shell->get_fails[3] = E_FAIL_CODE;
    t.shell->calls.clear();
    try {
        t.identity->verify();
        ADD_FAILURE() << "no error";
    } catch (const ShellError &error) {
        EXPECT_STREQ(error.what(), "IPropertyStore::GetValue: -0x7fffbffb");
    }
    // Reading stops at the failing id 3, so 4 and 5 are not asked for, yet the store is still
    // released and COM uninitialised on the way out of the exception.
    EXPECT_EQ(t.shell->calls,
              (std::vector<std::string>{"geticon small", "geticon big", "co_initialize", "open",
                                        "get 2", "get 3", "release", "co_uninitialize"}));
}

TEST(WindowProperties, ReadsEveryIdAndGivesNoValueForMissingOnes) {
    ShellState state;
    // Id 3 is absent and id 4 is present but empty; the result must list both without a value.
    state.values = {{2, "a b"}, {4, std::nullopt}, {5, "ID"}};
    // The state is a local variable, so the shared pointer gets a deleter that does nothing.
    RecordingShell shell(std::shared_ptr<ShellState>(&state, [](ShellState *) {}));
    // Without a property map the call reads. The window handle 1 is arbitrary, as the recording
    // shell ignores it.
    const ReadProperties read = _window_properties(shell, 1);
    EXPECT_EQ(read, (ReadProperties{{2, "a b"}, {3, std::nullopt}, {4, std::nullopt}, {5, "ID"}}));

    state.calls.clear();
    // With a map the call writes and returns nothing. Ids left out of the map are cleared, not
    // skipped, so {3, 5} still produces four set calls.
    EXPECT_TRUE(_window_properties(shell, 1, WindowProperties{{3, "x"}, {5, "y"}}).empty());
    EXPECT_EQ(state.calls,
              (std::vector<std::string>{"co_initialize", "open", "set 2 EMPTY", "set 3 x",
                                        "set 4 EMPTY", "set 5 y", "release", "co_uninitialize"}));
}

// CoUninitialize follows only an initialisation that succeeded, on every way out, and always
// after the store is released.
TEST(WindowProperties, BalancesOnlyItsOwnSuccessfulComInitialisation) {
    struct Way {
        const char *name;
        void (*inject)(ShellState &);
        // Chooses between the reading and the writing form of _window_properties.
        bool read;
    };
    const std::vector<Way> ways{
        {"set", [](ShellState &) {}, false},
        {"read", [](ShellState &) {}, true},
        {"store fails", [](ShellState &s) { s.open = E_FAIL_CODE; }, false},
        {"set fails", [](ShellState &s) { s.set_fails[3] = E_FAIL_CODE; }, false},
        {"read fails", [](ShellState &s) { s.get_fails[2] = E_FAIL_CODE; }, true},
    };
    // Each result is paired with the expected number of CoUninitialize calls. SHELL_FALSE means
    // COM was already initialised on this thread, and that still counts as a success to be
    // balanced. The two failures must not be balanced, as that would undo an initialisation made
    // by someone else.
    const std::vector<std::pair<ShellResult, long>> inits{
        {SHELL_OK, 1}, {SHELL_FALSE, 1}, {RPC_E_CHANGED_MODE_CODE, 0}, {E_OUTOFMEMORY_CODE, 0}};
    for (const Way &way : ways) {
        for (const auto &[init, balanced] : inits) {
            SCOPED_TRACE(std::string(way.name) + " " + hresult_text(init));
            auto state = std::make_shared<ShellState>();
            state->co_initialize = init;
            way.inject(*state);
            RecordingShell shell(state);
            try {
                // Some ways throw and some do not; only the calls made on the way out matter, so
                // the error is dropped.
                if (way.read)
                    (void)_window_properties(shell, 1);
                else
                    (void)_window_properties(shell, 1, WindowProperties{{2, "x"}});
            } catch (const ShellError &) {
            }
            EXPECT_EQ(state->count("co_uninitialize"), balanced);
            // Expected for every initialisation result, the failed ones included: the store is
            // opened regardless of what co_initialize returned.
            EXPECT_EQ(state->count("release"), state->open < 0 ? 0 : 1);
            if (balanced && state->open >= 0) {
                EXPECT_LT(state->index("release"), state->index("co_uninitialize"));
            }
        }
    }
}

TEST(RelaunchCommand, IsTheExecutableAsCommandLineToArgvWReadsIt) {
    // Quotes are added only for a space, a tab or an empty path. Backslashes double only before a
    // quote, which takes one more: one before a quote becomes three, two become five. The closing
    // quote counts too, so a trailing backslash doubles in a quoted path but stays single in
    // C:\dir\.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(C:\TELMIR\TELMIR.exe)", R"(C:\TELMIR\TELMIR.exe)"},
        {R"(C:\Program Files\TELMIR\TELMIR.exe)", R"("C:\Program Files\TELMIR\TELMIR.exe")"},
        {"C:\\a\tb\\T.exe", "\"C:\\a\tb\\T.exe\""},
        {"", R"("")"},
        {R"(a"b)", R"(a\"b)"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a\\"b c)", R"("a\\\\\"b c")"},
        {R"(C:\dir with space\)", R"("C:\dir with space\\")"},
        {R"(C:\dir\)", R"(C:\dir\)"},
        {R"(a\b\\c)", R"(a\b\\c)"},
    };
    for (const auto &[path, command] : cases)
        EXPECT_EQ(taskbar_properties(path, "/c/t.ico").at(RELAUNCH_COMMAND), command) << path;
}

// The icon copy of a file holding "abc": SHA-256 ba7816bf8f01cfea…, as `sha256sum` gives it.
class IconCopy : public ::testing::Test {
protected:
    // Every test starts with the source icon in place and an empty config folder.
    void SetUp() override {
        std::filesystem::create_directories(config());
        write(icon(), "abc");
    }
    std::filesystem::path root() const { return std::filesystem::path(_dir.path().toStdString()); }
    std::filesystem::path config() const { return root() / "config"; }
    std::filesystem::path icon() const { return root() / "telmir.ico"; }
    // The name takes the first 12 hex digits of the hash, in lower case, so another icon gets
    // another file name.
    std::filesystem::path copy() const { return config() / "telmir_taskbar_ba7816bf8f01.ico"; }
    static void write(const std::filesystem::path &path, const std::string &bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // the next step reads them.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The full content of the config folder, so a comparison also catches leftovers such as a
    // staging file.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(config()))
            found.insert(entry.path().filename().string());
        return found;
    }

private:
    // A new folder for each test, deleted together with the fixture.
    QTemporaryDir _dir;
};

TEST_F(IconCopy, NamedByTheIconsHashAndCreatedWithItsFolder) {
    std::filesystem::remove(config());
    const std::filesystem::path made = persist_taskbar_icon(root(), icon());
    // The returned path is the canonical one, which may differ in spelling from the path built
    // from the root.
    EXPECT_EQ(made, std::filesystem::canonical(copy()));
    EXPECT_EQ(read(copy()), "abc");
    EXPECT_EQ(names(), std::set<std::string>{copy().filename().string()});
}

TEST_F(IconCopy, RemovesExactlyTheCopiesOfOtherIcons) {
    // The flag says whether the file must survive. Only "telmir_taskbar.ico" and names with
    // exactly 12 lower-case hex digits are removed, so that near misses and unrelated files such
    // as the settings are left alone.
    const std::vector<std::pair<std::string, bool>> files{
        {"telmir_taskbar.ico", false},
        {"telmir_taskbar_0123456789ab.ico", false},
        {"telmir_taskbar_old.ico", true},
        {"telmir_taskbar_0123456789AB.ico", true},  // upper-case digits: not a copy's name
        {"telmir_taskbar_0123456789abc.ico", true}, // 13 digits
        {"telmir_taskbar_0123456789a.ico", true},   // 11 digits
        {"telmir_taskbar_0123456789ab.ICO", true},
        {"Telmir_taskbar.ico", true},
        {"telmir_taskbar_0123456789ab.tmp", true},
        {"settings.json", true},
    };
    for (const auto &[name, kept] : files)
        write(config() / name, "old");
    write(copy(), "abc");
    (void)persist_taskbar_icon(root(), icon());
    std::set<std::string> expected{copy().filename().string()};
    for (const auto &[name, kept] : files)
        if (kept)
            expected.insert(name);
    EXPECT_EQ(names(), expected);
}

TEST_F(IconCopy, SameBytesAreNotRewritten) {
    write(copy(), "abc");
    // 400 days back, far enough that any rewrite, which would set the current time, shows in the
    // comparison.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(copy(), old);
    (void)persist_taskbar_icon(root(), icon());
    EXPECT_EQ(std::filesystem::last_write_time(copy()), old);
}

TEST_F(IconCopy, OtherBytesAreReplacedThroughTheTmpFile) {
    write(copy(), "damaged");
    (void)persist_taskbar_icon(root(), icon());
    EXPECT_EQ(read(copy()), "abc");
    EXPECT_FALSE(std::filesystem::exists(config() / "telmir_taskbar_ba7816bf8f01.tmp"));

    // The copy is only ever replaced by the staged file: when staging fails, it stays as it was.
    write(copy(), "damaged");
    // The folder is given a child so that it is not empty and cannot be replaced by a file or
    // cleared by a simple remove.
    std::filesystem::create_directories(config() / "telmir_taskbar_ba7816bf8f01.tmp" / "x");
    EXPECT_THROW((void)persist_taskbar_icon(root(), icon()), SystemFileError);
    EXPECT_EQ(read(copy()), "damaged");
}

TEST_F(IconCopy, AMissingIconIsASystemError) {
    std::filesystem::remove(icon());
    try {
        (void)persist_taskbar_icon(root(), icon());
        ADD_FAILURE() << "no error";
    } catch (const SystemFileError &error) {
        // The error has to tell a missing file from other failures to read it.
        EXPECT_TRUE(error.missing());
    }
    // The source is read before anything is written, so neither a copy nor a staging file appears.
    EXPECT_TRUE(names().empty());
}

} // namespace
} // namespace telmir::test
