#!/usr/bin/env bash
# Decodes a fixed corpus of synthetic recordings with the precise decoder and compares the text
# with a recorded reference, so a change meant to keep the decoder's behaviour can show that it
# does: byte for byte, every file.
#
#   tools/precise-regress.sh BUILD_DIR record   # decode and keep the outputs as the reference
#   tools/precise-regress.sh BUILD_DIR check    # decode again and compare (exit 1 on a change)
#
# The recordings and the reference live in BUILD_DIR/precise-regress; the same seeds always give
# the same files. Needs the targets saq-gen and telmir-decode built in BUILD_DIR.
set -euo pipefail

if [[ $# -ne 2 || ( $2 != record && $2 != check ) ]]; then
    echo "usage: $0 BUILD_DIR record|check" >&2
    exit 2
fi
build=$1
mode=$2
gen=$build/tools/saq-gen/saq-gen
decode=$build/tools/telmir-decode/telmir-decode
dir=$build/precise-regress
mkdir -p "$dir/wav" "$dir/reference" "$dir/latest"

# name | generator options | decoder options
corpus=(
    "machine_p6|--message 25 --wpm 14 --snr 6 --seed 11|"
    "machine_0|--message 25 --wpm 14 --snr 0 --seed 12|"
    "machine_m3|--message 25 --wpm 18 --snr -3 --seed 13|"
    "machine_m6|--message 20 --wpm 12 --snr -6 --seed 14|"
    "machine_fast|--message 30 --wpm 25 --snr 3 --seed 15|"
    "machine_slow_fading|--message 10 --wpm 8 --snr -6 --fading-hz 0.1 --seed 16|"
    "machine_rayleigh|--message 25 --wpm 14 --snr 0 --fading-hz 0.2 --seed 17|"
    "machine_atmospherics|--message 25 --wpm 14 --snr 0 --atmospherics 2 --seed 18|"
    "machine_mains|--message 20 --wpm 14 --snr 0 --mains-db -10 --seed 19|"
    "machine_neighbours|--message 20 --wpm 16 --snr 3 --neighbours-db 20 --seed 20|"
    "machine_offset|--message 20 --wpm 14 --snr 3 --carrier 17205 --seed 21|"
    "machine_fixed_speed|--message 20 --wpm 12 --snr 0 --seed 22|--no-auto --wpm 12"
    "hand_light_p6|--message 25 --wpm 14 --hand light --snr 6 --seed 31|"
    "hand_light_0|--message 25 --wpm 16 --hand light --snr 0 --seed 32|"
    "hand_heavy_m3|--message 25 --wpm 12 --hand heavy --snr -3 --seed 33|"
    "hand_heavy_m6|--message 20 --wpm 14 --hand heavy --snr -6 --seed 34|"
    "hand_fading|--message 25 --wpm 15 --hand light --snr 3 --fading-hz 0.1 --seed 35|"
    "hand_message|--saq-message 60 --wpm 13 --hand light --snr 3 --seed 36|"
    "noise_only|--text '' --duration 60 --atmospherics 1 --seed 41|"
    "steady_carrier|--steady --duration 40 --snr 3 --seed 42|"
    "short_burst|--text SAQ --wpm 14 --snr 8 --lead 0.5 --tail 0.5 --seed 43|"
)

changed=0
for entry in "${corpus[@]}"; do
    IFS='|' read -r name gen_args decode_args <<<"$entry"
    wav=$dir/wav/$name.wav
    if [[ ! -s $wav ]]; then
        eval "\"$gen\" $gen_args -o \"$wav\"" >/dev/null 2>&1
    fi
    # shellcheck disable=SC2086
    "$decode" --decoder precise $decode_args "$wav" >"$dir/latest/$name.txt"
    if [[ $mode == record ]]; then
        cp "$dir/latest/$name.txt" "$dir/reference/$name.txt"
    elif ! cmp -s "$dir/reference/$name.txt" "$dir/latest/$name.txt"; then
        echo "CHANGED $name"
        diff "$dir/reference/$name.txt" "$dir/latest/$name.txt" || true
        changed=1
    fi
done
if [[ $mode == check ]]; then
    if [[ $changed -ne 0 ]]; then
        echo "precise decoder output changed" >&2
        exit 1
    fi
    echo "precise decoder output unchanged on ${#corpus[@]} recordings"
fi
