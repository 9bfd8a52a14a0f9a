#!/usr/bin/env bash
# Fails, listing the files, when a C++ source in the repository does not follow .clang-format;
# fails too when clang-format is missing or cannot read a file, so that a clean result always
# means the tree was checked. The project is formatted with Debian 12's clang-format 14; other
# versions may disagree.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format not found (Debian: apt install clang-format)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')
if [[ ${#files[@]} -eq 0 ]]; then
    echo "check-format: no C++ sources found in $PWD" >&2
    exit 1
fi
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
    bad=$(grep -o '^[^:]*:[0-9]*:[0-9]*: error: code should be clang-formatted' <<<"$report" |
        cut -d: -f1 | sort -u || true)
    if [[ -z "$bad" ]]; then
        echo "$report" >&2
        echo "check-format: clang-format failed" >&2
        exit 1
    fi
    echo "Not formatted (run: clang-format -i <file>):" >&2
    echo "$bad" >&2
    exit 1
fi
