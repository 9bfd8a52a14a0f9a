#!/usr/bin/env bash
# Fails, listing the files, when a C++ source in the repository does not follow .clang-format.
# The project is formatted with Debian 12's clang-format 14; other versions may disagree.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')
bad=$(clang-format --dry-run "${files[@]}" 2>&1 | grep -o '^[^:]*:[0-9]*:[0-9]*: warning' | cut -d: -f1 | sort -u || true)
if [[ -n "$bad" ]]; then
    echo "Not formatted (run: clang-format -i <file>):" >&2
    echo "$bad" >&2
    exit 1
fi
