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

# A configuration of CMakePresets.json, built in build/<preset> with warnings as errors.
configure() {
    cmake --preset "$1" -DTELMIR_WARNINGS_AS_ERRORS=ON >/dev/null
}
# Every test its own ctest entry, run side by side on every core; the tests that share a JACK
# server or an X display take turns by their resource locks.
run_tests() {
    ctest --test-dir "build/$1" --output-on-failure --timeout 900 -j "$(nproc)" "${@:2}"
}
run_suite() {
    configure "$1"
    cmake --build "build/$1"
    run_tests "$1"
}

# The program as it ships, at -O3, the level at which GCC's loop analysis warns the most.
run_suite release
tools/check-tidy.sh build/release
tools/package-deb.sh build/release
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
run_suite asan

# The streaming tests alone under ThreadSanitizer: callbacks, recording source, real streams.
# The end-to-end test starts a JACK player with QProcess after the audio threads run; the child
# only execs, so the sanitizer's refusal to fork a threaded process is lifted.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/audio/tsan.supp"
configure tsan
cmake --build build/tsan --target telmir_audio_tests telmir_audio_allocation_tests \
    telmir_audio_stream_tests
run_tests tsan -L audio
