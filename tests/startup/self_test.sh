#!/usr/bin/env bash
# The built program's self-tests as build and update procedures run them: the exit code, the
# report file byte for byte, and that nothing is left in the temporary folder or written into
# the user's data folders. Cases that take a packaged file away run an installed layout made
# in a temporary folder from the source tree's files, where the program finds its resources
# beside its executable.
#   self_test.sh PROGRAM SOURCE_DIR VERSION CASE
set -euo pipefail
program=$1 source=$2 version=$3 case=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/telmir-selftest-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED ($case): $*" >&2
    [[ -f $work/err ]] && { echo "--- stderr:" >&2; cat "$work/err" >&2; }
    [[ -f $work/report.json ]] && { echo "--- report:" >&2; cat "$work/report.json" >&2; echo >&2; }
    exit 1
}

# The program's own temporary folder, home and data folder, all empty before it runs.
tmp=$work/tmp home=$work/home xdg=$work/xdg
mkdir -p "$tmp" "$home" "$xdg"
# Qt makes a runtime folder in the temporary folder when the session names none.
mkdir -m 700 "$work/runtime"
report=$work/report.json
platform=(env QT_QPA_PLATFORM=offscreen)

# Copies the program into <prefix>/bin of an installed layout under the work folder, with the
# packaged files beside it in <prefix>/share/telmir, and runs that copy from then on.
install_copy() {
    local prefix=$work/prefix
    mkdir -p "$prefix/bin" "$prefix/share/telmir"
    cp "$program" "$prefix/bin/TELMIR"
    cp -r "$source/assets" "$source/language" "$source/LICENSE.md" "$prefix/share/telmir/"
    program=$prefix/bin/TELMIR
    share=$prefix/share/telmir
}

# Runs the program with the arguments given; `code` is its exit code.
telmir() {
    code=0
    "${platform[@]}" TMPDIR="$tmp" HOME="$home" XDG_DATA_HOME="$xdg" XDG_CACHE_HOME="$work/cache" \
        XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 "$program" "$@" >"$work/out" 2>"$work/err" || code=$?
}

# What every run must leave as it found it.
untouched() {
    [[ -z $(ls -A "$tmp") ]] || fail "left in the temporary folder: $(ls -A "$tmp")"
    [[ -z $(ls -A "$xdg") ]] || fail "written into the user's data folder: $(ls -A "$xdg")"
    [[ -z $(find "$home" -iname "*telmir*") ]] || fail "written under HOME: $(find "$home")"
}

# The report's keys, one line, in their order.
keys() { grep -o '^  "[a-z_]*":' "$report" | tr -d ' ":' | paste -sd' '; }

passed() {
    [[ $code -eq 0 ]] || fail "exit code $code, expected 0"
    [[ ! -s $work/out ]] || fail "standard output: $(cat "$work/out")"
    [[ $(keys) == "version ok monitor_hz checks" ]] || fail "keys: $(keys)"
    local hz
    hz=$(sed -n 's/^  "monitor_hz": \(.*\),$/\1/p' "$report")
    [[ $hz =~ ^[0-9]+\.[0-9]+$ ]] || fail "monitor_hz is written $hz"
    awk -v hz="$hz" 'BEGIN { d = hz - 700; exit !(d < 3 && d > -3) }' || fail "monitor_hz $hz"
    # The whole file, byte for byte, with the measured peak in its place.
    local checks=(imports icon window FFT DSP recording transcript "output chime" languages BW NR
        tuning)
    {
        printf '{\n  "version": "%s",\n  "ok": true,\n  "monitor_hz": %s,\n  "checks": [\n' \
            "$version" "$hz"
        local i
        for i in "${!checks[@]}"; do
            printf '    "%s"%s\n' "${checks[$i]}" "$([[ $i -lt $((${#checks[@]} - 1)) ]] && echo ,)"
        done
        printf '  ]\n}'
    } >"$work/expected.json"
    cmp -s "$work/expected.json" "$report" || fail "report differs from $(cat "$work/expected.json")"
}

# A failed test: exit code 1 and a report of version, ok false and the error, whose last line
# names the failure's kind and `message`.
failed_with() {
    local message=$1
    [[ $code -eq 1 ]] || fail "exit code $code, expected 1"
    [[ $(keys) == "version ok error" ]] || fail "keys: $(keys)"
    grep -qx "  \"version\": \"$version\"," "$report" || fail "no version $version"
    grep -qx '  "ok": false,' "$report" || fail "ok is not false"
    local last
    last=$(sed -n 's/^  "error": ".*\\n\([^\\]*\)"$/\1/p' "$report")
    [[ $last == *": $message" ]] || fail "the error's last line is '$last', expected '…: $message'"
    [[ $(tail -c 3 "$report") == $'"\n}' ]] || fail "report does not end with the error and }"
}

case $case in
offscreen | xvfb)
    if [[ $case == xvfb ]]; then
        platform=(xvfb-run -a env QT_QPA_PLATFORM=xcb)
    fi
    # An earlier report is replaced.
    echo "earlier report" >"$report"
    telmir --self-test --report "$report"
    passed
    untouched
    ;;
installed)
    install_copy
    telmir --report="$report" --self-test
    passed
    untouched
    ;;
no-report)
    # On X11, where Qt itself has nothing to say about the window either.
    platform=(xvfb-run -a env QT_QPA_PLATFORM=xcb)
    telmir --self-test
    [[ $code -eq 0 ]] || fail "exit code $code, expected 0"
    [[ ! -s $work/out && ! -s $work/err ]] || fail "printed something"
    untouched
    ;;
no-report-failing)
    # A failure without a report says on standard error where the test failed and why.
    install_copy
    rm "$share/assets/apply_update.ps1"
    telmir --self-test
    [[ $code -eq 1 ]] || fail "exit code $code, expected 1"
    grep -q "^TELMIR: error: Self-test failed at " "$work/err" || fail "no reason on standard error"
    grep -q "Update helper is missing" "$work/err" || fail "the failed check is not named"
    untouched
    ;;
update-helper-missing)
    install_copy
    rm "$share/assets/apply_update.ps1"
    telmir --self-test --report "$report"
    failed_with "Update helper is missing"
    untouched
    ;;
licence-missing)
    install_copy
    rm "$share/LICENSE.md"
    telmir --self-test --report "$report"
    failed_with "Common licence is missing"
    untouched
    ;;
catalogue-en | catalogue-ru)
    install_copy
    code_=${case#catalogue-}
    grep -q '^    "出力テスト": ' "$share/language/$code_.json" || fail "no entry to take away"
    sed -i '/^    "出力テスト": /d' "$share/language/$code_.json"
    telmir --self-test --report "$report"
    failed_with "Language catalogue is missing: $code_"
    untouched
    ;;
icon)
    telmir --self-test-icon --report "$report"
    failed_with "Windows taskbar identity could not be initialized"
    untouched
    ;;
both)
    # Whichever comes first, only the icon test runs.
    telmir --self-test --self-test-icon --report "$report"
    failed_with "Windows taskbar identity could not be initialized"
    rm "$report"
    telmir --self-test-icon --report "$report" --self-test
    failed_with "Windows taskbar identity could not be initialized"
    untouched
    ;;
report-folder-missing)
    telmir --self-test --report "$work/missing/report.json"
    [[ $code -eq 1 ]] || fail "exit code $code, expected 1"
    grep -q "report could not be written: .*$work/missing/report.json" "$work/err" ||
        fail "standard error does not name the report"
    [[ ! -e $work/missing ]] || fail "the report's folder was created"
    untouched
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "self-test case $case: checked"
