#!/usr/bin/env bash
# A long run of live reception for measuring, not testing: TELMIR shown on an Xvfb display,
# streaming through a JACK server with the dummy back end, keyed Morse (the demo recording,
# looped) played into its input by another client, the monitor on the server's playback ports.
# Every 10 s it writes the process's CPU time and resident memory to samples.csv in
# build/soak/<WIDTHxHEIGHT>-<state>; at the end a profile of 30 s (perf.txt), a screenshot of
# the screen (window.png), and the CPU time over the run as a share of one core (cpu.txt).
#   tools/soak.sh [SECONDS] [WIDTHxHEIGHT] [default|maximised] [BUILD_DIR]
# (default 600 s on 1280x1024 with build/release; the window at its default size, or
# maximised, under openbox when it is installed; uses and restores config/settings.json)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
screen=${2:-1280x1024}
state=${3:-default}
build=${4:-build/release}
out=build/soak/$screen-$state
mkdir -p "$out"
server=telmir-soak-$$
display=90
while [[ -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
display=:$display
export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    # The program writes its settings as it closes: restore them only once it has.
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    tests/audio/jack_server.sh stop "$server" "$out/jack.pid"
    if [[ -f $out/settings.backup ]]; then mv "$out/settings.backup" config/settings.json
    else rm -f config/settings.json; fi
}
trap cleanup EXIT

tests/audio/jack_server.sh start "$server" "$out/jack.pid"
Xvfb "$display" -screen 0 "${screen}x24" >/dev/null 2>&1 &
pids+=($!)
sleep 1
if command -v openbox >/dev/null; then
    DISPLAY=$display openbox >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
elif [[ $state == maximised ]]; then
    echo "maximised needs a window manager: apt install openbox" >&2
    exit 1
fi
maximised=false
[[ $state == maximised ]] && maximised=true

# The JACK device as PortAudio numbers it: ALSA's devices come first.
device=$("$build"/tools/audio-devices/telmir-audio-devices 2>/dev/null | awk -F'\t' '$3 ~ /JACK/ && $2 == "system" {print $1; exit}')
mkdir -p config
[[ -f config/settings.json ]] && cp config/settings.json "$out/settings.backup"
printf '{"mute_default_off_applied": true, "input": %s, "output": %s, "window_maximized": %s}' \
    "$device" "$device" "$maximised" >config/settings.json

DISPLAY=$display "$build"/TELMIR &
telmir=$!
pids+=("$telmir")
sleep 3
port=$(jack_lsp | grep '^TELMIR:in_' | head -1)
sndfile-jackplay -l 0 "--autoconnect=$port" assets/saq_demo.wav >/dev/null 2>&1 &
pids+=($!)

ticks=$(getconf CLK_TCK)
echo "seconds,cpu_s,rss_kib" >"$out/samples.csv"
start=$(date +%s)
while (($(date +%s) - start < seconds)); do
    read -r -a stat <"/proc/$telmir/stat"
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$telmir/status")
    cpu=$(echo "scale=2; (${stat[13]} + ${stat[14]}) / $ticks" | bc)
    echo "$(($(date +%s) - start)),$cpu,$rss" >>"$out/samples.csv"
    sleep 10
done
first=$(sed -n 2p "$out/samples.csv")
last=$(tail -1 "$out/samples.csv")
echo "$first $last" | awk -F'[ ,]' '{printf "%.2f %% of one core over %d s\n", 100 * ($5 - $2) / ($4 - $1), $4 - $1}' \
    >"$out/cpu.txt"
perf record -g -o "$out/perf.data" -p "$telmir" -- sleep 30 >/dev/null 2>&1 || true
perf report -i "$out/perf.data" --no-children --percent-limit 1.5 --stdio 2>/dev/null \
    | grep -v '^$' | head -80 >"$out/perf.txt" || true
DISPLAY=$display xwd -root -silent | convert xwd:- "$out/window.png" 2>/dev/null || true
grep -c -i xrun "$out/jack.pid.log" >"$out/xruns.txt" || true
echo "$(cat "$out/cpu.txt"); samples in $out/samples.csv, profile in $out/perf.txt"
