#!/usr/bin/env bash
# Cross-compiles the Windows files of telmir/core/platform with Debian's mingw-w64 into a static
# library (build/windows/platform/libtelmir_platform.a), and links a program that calls every
# function of the layer against it. Only this self-contained layer can be built here: Debian
# has no Windows builds of Qt or the audio libraries.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build/windows}
cmake -S cmake/windows-platform -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DTELMIR_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$dir"
