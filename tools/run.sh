#!/usr/bin/env bash
# Installs what is missing, builds TELMIR and starts the receiver window. Arguments go to TELMIR;
# without any, on a machine with no capture device, the window plays the bundled demo recording
# as its live input so that there is something to receive.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
# The shipped configuration (CMakePresets.json): RelWithDebInfo, every target at -O3.
cmake --preset release >/dev/null
cmake --build build/release --target TELMIR telmir-decode
args=("$@")
if [[ $# -eq 0 ]] && ! compgen -G '/dev/snd/pcmC*D*c' >/dev/null; then
    echo "No capture device found: playing assets/saq_demo.wav as the live input." >&2
    args=(--input-file assets/saq_demo.wav --loop)
fi
exec build/release/TELMIR "${args[@]}"
