#!/usr/bin/env bash
# Installs a build into a temporary root (DESTDIR, prefix /usr), checks the installed tree and
# the files the desktop reads, then runs the installed programs from a copy of the prefix in
# another place, with HOME and XDG_DATA_HOME in a temporary folder: they must find their
# resources in the copy, not in the source tree, and write only into the user's data folder.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/telmir-install-XXXXXX")
pid=
cleanup() {
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null

# The whole tree, file by file: nothing missing, nothing stray.
expected="bin/TELMIR
bin/telmir-decode
share/applications/telmir.desktop
share/doc/telmir/changelog.gz
share/doc/telmir/copyright"
for size in 16 24 32 48 64 128 256; do
    expected+=$'\n'"share/icons/hicolor/${size}x${size}/apps/telmir.png"
done
expected+="
share/man/man1/TELMIR.1.gz
share/man/man1/telmir-decode.1.gz
share/metainfo/org.telmir.telmir.metainfo.xml
share/telmir/LICENSE.md
share/telmir/assets/apply_update.ps1
share/telmir/assets/saq_demo.wav
share/telmir/assets/saq_sunset.png
share/telmir/assets/telmir.png
share/telmir/language/en.json
share/telmir/language/ja.json
share/telmir/language/ru.json"
actual=$(cd "$work/stage/usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") || fail "installed tree differs (< expected, > installed)"
[[ -z $(find "$work/stage" -mindepth 1 -maxdepth 1 ! -name usr) ]] || fail "files outside the prefix"

share=$work/stage/usr/share
for size in 16 24 32 48 64 128 256; do
    file "$share/icons/hicolor/${size}x${size}/apps/telmir.png" |
        grep -q "PNG image data, $size x $size," || fail "the ${size}x${size} icon is not $size px"
done
for data in assets/apply_update.ps1 assets/saq_demo.wav assets/saq_sunset.png assets/telmir.png \
    language/ja.json language/en.json language/ru.json LICENSE.md; do
    cmp -s "$source/$data" "$share/telmir/$data" || fail "share/telmir/$data differs from the source"
done
desktop-file-validate "$share/applications/telmir.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$share/metainfo/org.telmir.telmir.metainfo.xml" >/dev/null ||
    fail "AppStream metainfo"
grep -q "<release version=\"$version\"" "$share/metainfo/org.telmir.telmir.metainfo.xml" ||
    fail "the metainfo has no release $version"
[[ $(zcat "$share/doc/telmir/changelog.gz") == "telmir ($version) "* ]] ||
    fail "the changelog's latest entry is not $version"
for page in TELMIR telmir-decode; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man page $page: $warnings"
done

# The prefix copied elsewhere: the programs know only their own place.
prefix=$work/elsewhere/opt/telmir
mkdir -p "$(dirname "$prefix")"
cp -a "$work/stage/usr" "$prefix"
rm -rf "$work/stage"
snapshot() { (cd "$prefix" && find . -printf '%p %y %s %T@\n' | LC_ALL=C sort); }

home=$work/home
mkdir -p "$home"
# Where the system allows it (root, or user namespaces), the programs run with the source tree
# hidden under an empty folder in a mount namespace of their own; elsewhere the marked
# catalogue alone shows where they read from.
hide=()
# shellcheck disable=SC2016 # the inner shell expands its own arguments
if unshare --mount sh -c 'mount -t tmpfs none "$0"' "$source" 2>/dev/null; then
    hide=(unshare --mount sh -c 'mount -t tmpfs none "$0" && exec "$@"' "$source")
    if "${hide[@]}" test -e "$source/LICENSE.md"; then fail "the source tree is not hidden"; fi
fi
run() { "${hide[@]}" env -u XDG_DATA_HOME HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@"; }
# Starts the program in the background as `pid`, itself and not a shell around it (unshare and
# sh end in exec), so that it receives the termination request.
start() {
    "${hide[@]}" env -u XDG_DATA_HOME HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@" \
        >"$work/telmir.log" 2>&1 &
    pid=$!
}
cd "$work"

# The start-up self-test of the installed program passes with the packaged catalogues as they
# are, on a temporary data root of its own: nothing is left in the temporary folder, nothing
# reaches the user's data folder and nothing is written under the prefix.
unmarked=$(snapshot)
# Qt and the sound server's client make their runtime folders in the temporary folder when the
# session names none.
mkdir -p "$work/tmp"
mkdir -m 700 "$work/runtime"
run env TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" \
    "$prefix/bin/TELMIR" --self-test --report "$work/report.json" ||
    fail "TELMIR --self-test: $(cat "$work/report.json" 2>/dev/null)"
grep -qx '  "ok": true,' "$work/report.json" || fail "self-test report: $(cat "$work/report.json")"
[[ -z $(ls -A "$work/tmp") ]] || fail "the self-test left $(ls -A "$work/tmp")"
[[ -z $(find "$home" -iname "*telmir*") ]] || fail "the self-test wrote under HOME"
[[ $(snapshot) == "$unmarked" ]] || fail "the self-test wrote under the prefix"

# A changed packaged catalogue tells whose catalogues the program copied for the user.
sed -i 's/"Test OUT"/"Test OUT (installed)"/' "$prefix/share/telmir/language/en.json"
grep -q '"Test OUT (installed)"' "$prefix/share/telmir/language/en.json" ||
    fail "no entry to mark in en.json"
before=$(snapshot)

help=$(run "$prefix/bin/telmir-decode" --help) || fail "telmir-decode --help"
grep -q '^Usage: telmir-decode' <<<"$help" || fail "telmir-decode --help printed: $help"
decoded=$(run "$prefix/bin/telmir-decode" "$prefix/share/telmir/assets/saq_demo.wav") ||
    fail "telmir-decode on the demo recording"
grep -q 'VVV DE SAQ' <<<"$decoded" || fail "telmir-decode decoded: $decoded"
help=$(run "$prefix/bin/TELMIR" --help 2>/dev/null) || fail "TELMIR --help"
grep -q -- '--input-file' <<<"$help" || fail "TELMIR --help printed: $help"
page=$(zcat "$prefix/share/man/man1/TELMIR.1.gz")
while read -r option; do
    grep -qF -- "${option//-/\\-}" <<<"$page" ||
        fail "the TELMIR man page does not describe $option"
done < <(grep -o -- '--[a-z-]*' <<<"$help" | sort -u)

# The window plays the demo recording as its input until its text is in the day's transcript,
# then closes on a termination request as it does at logout. Played in real time, the input
# can lose blocks on a machine that is busy enough, so the text itself is telmir-decode's test
# above; here it only has to land in the user's folder.
xdg=$work/xdg
start XDG_DATA_HOME="$xdg" "$prefix/bin/TELMIR" \
    --input-file "$prefix/share/telmir/assets/saq_demo.wav"
for _ in $(seq 120); do
    cat "$xdg"/telmir/masterdata/*_ALL.txt 2>/dev/null | grep -q 'SAQ' && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "TELMIR ended with $status: $(cat "$work/telmir.log")"
data=$xdg/telmir
grep -q '^[^[]' "$data"/masterdata/*_ALL.txt || fail "no transcript in $data/masterdata"
[[ -s $data/config/settings.json ]] || fail "no settings in $data/config"
[[ -d $data/recdata ]] || fail "no recordings folder in $data"
for code in ja en ru; do
    cmp -s "$prefix/share/telmir/language/$code.json" "$data/language/$code.json" ||
        fail "the user's $code.json is not a copy of the installed catalogue"
done
[[ -z $(find "$home" -iname "*telmir*") ]] || fail "data under HOME although XDG_DATA_HOME was set"

# Without XDG_DATA_HOME the data goes to ~/.local/share/telmir. The settings are written while
# the window is built; a termination request that comes that early still waits for the event
# loop and closes the window normally.
start "$prefix/bin/TELMIR"
for _ in $(seq 60); do
    [[ -s $home/.local/share/telmir/config/settings.json ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "TELMIR ended with $status: $(cat "$work/telmir.log")"
[[ -s $home/.local/share/telmir/config/settings.json ]] || fail "no settings under HOME"
[[ -f $home/.local/share/telmir/language/ja.json ]] || fail "no catalogue copies under HOME"

[[ $(snapshot) == "$before" ]] || fail "something was written under the prefix"
echo "installed tree, desktop files and installed runs: all checked"
