#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing TELMIR need.
# Idempotent: does nothing when every package is present. Works as root or via sudo.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
    portaudio19-dev libfftw3-dev libsndfile1-dev libsoxr-dev libzip-dev zipcmp nettle-dev
    nlohmann-json3-dev libfmt-dev libcli11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-noto-cjk fonts-dejavu-core
    xvfb xauth openbox pulseaudio pulseaudio-utils
    jackd2 sndfile-tools
    clang-format clang-tidy
    g++-mingw-w64-x86-64-posix googletest wine64
    icoutils help2man desktop-file-utils appstream lintian file strace
    python3-numpy python3-scipy ffmpeg multimon-ng morse2ascii
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=()
[[ $(id -u) -eq 0 ]] || SUDO=(sudo)
echo "Installing: ${missing[*]}" >&2
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
