#!/usr/bin/env bash
# Cross-builds the Windows side with Debian's mingw-w64 (the platform layer and the Qt-free
# units that need no library Debian lacks for Windows, with their tests and GoogleTest built
# from Debian's sources) and runs the tests as Windows programs under Wine, in a fresh prefix
# of a temporary folder that is removed afterwards. Needs no display: windows are made with
# Wine's null graphics driver. Also builds the link check of tools/cross-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build/windows}
tools/install-deps.sh
cmake -S cmake/windows-platform -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DTELMIR_WARNINGS_AS_ERRORS=ON -DTELMIR_WINDOWS_TESTS=ON >/dev/null
cmake --build "$dir"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
prefix=$(mktemp -d "${TMPDIR:-/tmp}/telmir-wine-XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT

# The first program makes the prefix; the null driver gives windows without a display. The
# prefix's first processes (its desktop among them) end, so that the next start loads it.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
"$wineserver" -k
# The settings file's fuzz run exercises the parser, the same code on every system, and its
# 3000 file writes take 12 s under Wine: it runs natively only.
declare -A filter=([telmir_io_windows_tests]=-SettingsFile.FuzzedFilesNeverStopTheProgram)
status=0
for test in telmir_platform_windows_tests telmir_io_windows_tests telmir_i18n_windows_tests \
    telmir_update_windows_tests; do
    echo "== $test (Wine $("$wine" --version 2>/dev/null | sed 's/^wine-//'))"
    "$wine" "$dir/$test.exe" --gtest_color=no --gtest_filter="${filter[$test]:-*}" |
        tr -d '\r' || status=1
done
"$wineserver" -w
exit $status
