#!/usr/bin/env bash
# Installs what is missing, builds TELMIR and starts the receiver window.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target TELMIR telmir-decode
exec build/release/TELMIR "$@"
