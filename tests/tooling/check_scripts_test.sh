#!/usr/bin/env bash
# The format and tidy checks can fail: each is run on a small repository of its own (a copy of
# the script and the project's configuration beside one C++ file) and must fail when its tool
# is not on PATH, fail and name the file when the file deviates, and pass a file that follows.
#   check_scripts_test.sh SOURCE_ROOT CASE
set -euo pipefail
root=$1
case=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/telmir-check-scripts-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A repository with the script, the configuration and one source file.
make_repo() {
    local script=$1 config=$2 source=$3
    mkdir -p "$work/repo/tools"
    cp "$root/tools/$script" "$work/repo/tools/"
    cp "$root/$config" "$work/repo/"
    printf '%s' "$source" >"$work/repo/unit.cpp"
    git -C "$work/repo" init -q
    git -C "$work/repo" add .
    mkdir -p "$work/repo/build"
    printf '[{"directory": "%s", "file": "%s", "command": "c++ -std=c++20 -c %s"}]\n' \
        "$work/repo" "$work/repo/unit.cpp" "$work/repo/unit.cpp" \
        >"$work/repo/build/compile_commands.json"
}

# Every program of PATH but the clang tools.
path_without_clang() {
    mkdir -p "$work/bin"
    local dir program
    IFS=: read -ra dirs <<<"$PATH"
    for dir in "${dirs[@]}"; do
        for program in "$dir"/*; do
            case ${program##*/} in
            clang-format* | clang-tidy* | run-clang-tidy* | git-clang-format*) ;;
            *) [[ -e "$work/bin/${program##*/}" ]] || ln -s "$program" "$work/bin/" ;;
            esac
        done
    done
    echo "$work/bin"
}

# Runs the check; its status must be `want`, and a line of its output match `pattern`.
expect() {
    local want=$1 pattern=$2
    shift 2
    local status=0
    "$@" >"$work/out" 2>"$work/err" || status=$?
    if [[ $status -ne $want ]]; then
        echo "exit status $status, expected $want; output:" >&2
        cat "$work/out" "$work/err" >&2
        exit 1
    fi
    if [[ -n "$pattern" ]] && ! grep -qE "$pattern" "$work/out" "$work/err"; then
        echo "no line matching '$pattern' in:" >&2
        cat "$work/out" "$work/err" >&2
        exit 1
    fi
}

FORMATTED=$'int twice(int value) {\n    return 2 * value;\n}\n'
MISFORMATTED=$'int twice( int value ){return 2*value;}\n'
NAMED=$FORMATTED
MISNAMED=$'int TwiceOf(int value) {\n    return 2 * value;\n}\n'

case $case in
format-missing)
    make_repo check-format.sh .clang-format "$MISFORMATTED"
    expect 1 'clang-format not found' env PATH="$(path_without_clang)" \
        "$work/repo/tools/check-format.sh"
    ;;
format-deviation)
    make_repo check-format.sh .clang-format "$MISFORMATTED"
    expect 1 '^unit\.cpp$' "$work/repo/tools/check-format.sh"
    ;;
format-clean)
    make_repo check-format.sh .clang-format "$FORMATTED"
    expect 0 '' "$work/repo/tools/check-format.sh"
    ;;
tidy-missing)
    make_repo check-tidy.sh .clang-tidy "$MISNAMED"
    expect 1 'clang-tidy not found' env PATH="$(path_without_clang)" \
        "$work/repo/tools/check-tidy.sh" "$work/repo/build"
    ;;
tidy-deviation)
    make_repo check-tidy.sh .clang-tidy "$MISNAMED"
    expect 123 "unit\.cpp:1:5: error: invalid case style for function 'TwiceOf'" \
        "$work/repo/tools/check-tidy.sh" "$work/repo/build"
    ;;
tidy-unlisted)
    make_repo check-tidy.sh .clang-tidy "$NAMED"
    printf '[]\n' >"$work/repo/build/compile_commands.json"
    expect 1 'not checked' "$work/repo/tools/check-tidy.sh" "$work/repo/build"
    ;;
tidy-clean)
    make_repo check-tidy.sh .clang-tidy "$NAMED"
    expect 0 '' "$work/repo/tools/check-tidy.sh" "$work/repo/build"
    ;;
*)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
