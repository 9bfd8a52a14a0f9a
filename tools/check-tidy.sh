#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every C++ source of the tree: the core, the
# audio layer, the GUI, the tools, the tests and the benchmarks. Needs a build folder configured
# with CMAKE_EXPORT_COMPILE_COMMANDS=ON (the project sets it; the test command's release build
# is one). Fails on any finding, when clang-tidy is missing, and when a source is neither in
# that build's compile commands nor among those left out below, so that a clean result always
# means the whole tree was checked.
#   tools/check-tidy.sh [BUILD_DIR]      (default build/release)
# Left out: the Windows-only sources (they need the cross toolchain, tools/test-windows.sh
# builds them), the stand-ins for an absent ALSA or JACK (built only on a machine without that
# back end) and the sample inputs among the test fixtures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if ! command -v clang-tidy >/dev/null; then
    echo "check-tidy: clang-tidy not found (Debian: apt install clang-tidy)" >&2
    exit 1
fi
database="$build/compile_commands.json"
if [[ ! -f "$database" ]]; then
    echo "check-tidy: no $database: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' |
    grep -v -E '(^|/)[^/]*windows[^/]*$|_absent\.cpp$|^tests/fixtures/' || true)
if [[ ${#files[@]} -eq 0 ]]; then
    echo "check-tidy: no C++ sources found in $PWD" >&2
    exit 1
fi
compiled=$(grep -o '"file": *"[^"]*"' "$database" | sed 's/^"file": *"//; s/"$//' | sort -u || true)
unchecked=()
for file in "${files[@]}"; do
    grep -qxF "$PWD/$file" <<<"$compiled" || unchecked+=("$file")
done
if [[ ${#unchecked[@]} -gt 0 ]]; then
    echo "check-tidy: not in $database, so not checked:" >&2
    printf '  %s\n' "${unchecked[@]}" >&2
    exit 1
fi
# Without clang's -Wdouble-promotion, stricter than GCC's (see .clang-tidy).
printf '%s\n' "${files[@]}" |
    xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-double-promotion
