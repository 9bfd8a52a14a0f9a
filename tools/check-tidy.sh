#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the Qt-free core. Needs a build folder
# configured with CMAKE_EXPORT_COMPILE_COMMANDS=ON; the test command's release build is one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
[[ -f "$build/compile_commands.json" ]] || {
    echo "No $build/compile_commands.json: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
    exit 1
}
git ls-files 'telmir/core/*.cpp' | grep -v '_windows\.cpp$' |
    xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
