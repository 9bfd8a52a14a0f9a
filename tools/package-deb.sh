#!/usr/bin/env bash
# Makes the Debian package from a built build folder, checks it with lintian, unpacks it into a
# temporary root and decodes the demo recording with the unpacked telmir-decode.
#   tools/package-deb.sh [BUILD_DIR]      (default build/release)
# The package is left in BUILD_DIR as telmir_<version>_<architecture>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

# Only the program as it ships: an optimised build without sanitizers (cmake --preset release).
cache="$build/CMakeCache.txt"
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache" 2>/dev/null || true)
sanitize=$(sed -n 's/^TELMIR_SANITIZE:[A-Z]*=//p' "$cache" 2>/dev/null || true)
if [[ $type != Release && $type != RelWithDebInfo ]] || [[ -n $sanitize ]]; then
    echo "package-deb: $build is not a release build (build type '$type', sanitizers" \
        "'$sanitize'): configure it with cmake --preset release" >&2
    exit 1
fi
cmake --build "$build"

rm -f "$build"/telmir_*.deb
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then
    echo "$log" >&2
    exit 1
fi
debs=("$build"/telmir_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "no package made in $build" >&2; exit 1; }
deb=${debs[0]}

# Lintian warns about running as root, which a container's build does; its findings go to
# standard output, and any error or warning fails.
lintian --fail-on error,warning --info "$deb" 2> >(grep -v 'root privileges' >&2)

root=$(mktemp -d "${TMPDIR:-/tmp}/telmir-deb-XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
decoded=$("$root/usr/bin/telmir-decode" "$root/usr/share/telmir/assets/saq_demo.wav")
grep -q 'VVV DE SAQ' <<<"$decoded" || { echo "unpacked telmir-decode decoded: $decoded" >&2; exit 1; }
echo "$deb: lintian clean, unpacked telmir-decode decodes the demo recording"
