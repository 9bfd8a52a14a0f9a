#!/usr/bin/env bash
# Installs what is missing, checks the format, builds TELMIR twice (optimised at -O3 with
# warnings as errors, then clang-tidy over the whole tree and the Debian package made and checked
# from it; and a debug build under AddressSanitizer/UBSan) and runs every test in both; then
# the audio streaming tests once more under ThreadSanitizer. The audio tests start and stop a
# JACK server with the dummy back end themselves.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/check-format.sh
# The Windows side, cross-compiled, and its tests run as Windows programs under Wine.
tools/test-windows.sh build/windows

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DTELMIR_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
    cmake --build "$dir"
    ctest --test-dir "$dir" --output-on-failure --timeout 900
}

# The optimised build at -O3, the level at which GCC's loop analysis warns the most.
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG"
tools/check-tidy.sh build/release
tools/package-deb.sh build/release
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DTELMIR_SANITIZE=address,undefined -DTELMIR_BUILD_BENCH=OFF

# The streaming tests alone under ThreadSanitizer: callbacks, recording source, real streams.
# The end-to-end test starts a JACK player with QProcess after the audio threads run; the child
# only execs, so the sanitizer's refusal to fork a threaded process is lifted.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/audio/tsan.supp"
cmake -S . -B build/tsan -G Ninja -DTELMIR_WARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTELMIR_SANITIZE=thread -DTELMIR_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan --target telmir_audio_tests telmir_audio_allocation_tests \
    telmir_audio_stream_tests
ctest --test-dir build/tsan --output-on-failure --timeout 900 -L audio
