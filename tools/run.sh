#!/usr/bin/env bash
# Installs what is missing, builds TELMIR and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release
exec build/release/tools/telmir-decode/telmir-decode "$@" assets/saq_demo.wav
