#!/usr/bin/env bash
# Screenshots of the whole screen with the window as a window manager shows it, for looking at
# the layout by eye: Xvfb at 1366 x 768, 1280 x 720 and 1920 x 1080, openbox with a 32-pixel
# panel kept free at the bottom, the demo recording playing, in ja, en and ru, at the window's
# default size and maximised. Writes build/screenshots/screen_<size>_<language>_*.png.
#   tools/screenshots.sh [BUILD_DIR]      (default build/release; needs openbox: apt install openbox)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=build/screenshots
command -v openbox >/dev/null || { echo "openbox is missing: apt install openbox" >&2; exit 1; }
mkdir -p "$out"
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
# A panel's worth of room kept free at the bottom, as a desktop's task bar keeps it.
awk '/<margins>/ {skip = 1; print "<margins><top>0</top><bottom>32</bottom><left>0</left><right>0</right></margins>"}
     !skip {print}
     /<\/margins>/ {skip = 0}' /etc/xdg/openbox/rc.xml \
    >"$config/rc.xml"
for size in 1366x768 1280x720 1920x1080; do
    display=:$((70 + RANDOM % 20))
    Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    DISPLAY=$display openbox --config-file "$config/rc.xml" >/dev/null 2>&1 &
    wm=$!
    sleep 1
    DISPLAY=$display QT_QPA_PLATFORM=xcb TELMIR_SCREENSHOT_DIR=$PWD/$out LANG=C.UTF-8 \
        "$build/tests/telmir_gui_tests" --gtest_filter='MainWindowScreenshot.ScreenWithTheDemoPlaying' ||
        status=$?
    kill "$wm" "$xvfb" 2>/dev/null || true
    wait "$wm" "$xvfb" 2>/dev/null || true
done
ls "$out"/screen_*.png
exit "${status:-0}"
