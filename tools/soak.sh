#!/usr/bin/env bash
# A long run of live reception for measuring, not testing: TELMIR shown on an Xvfb display,
# streaming through a JACK server with the dummy back end, keyed Morse (the demo recording,
# looped) played into its input by another client, the monitor on the server's playback ports.
# Every 10 s it writes the process's CPU time and resident memory to build/soak/samples.csv;
# at the end a profile of 30 s (build/soak/perf.txt) and a screenshot of the window.
#   tools/soak.sh [SECONDS]      (default 600; uses and restores config/settings.json)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
out=build/soak
mkdir -p "$out"
server=telmir-soak-$$
display=:$((90 + $$ % 9))
export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    tests/audio/jack_server.sh stop "$server" "$out/jack.pid"
    if [[ -f $out/settings.backup ]]; then mv "$out/settings.backup" config/settings.json
    else rm -f config/settings.json; fi
}
trap cleanup EXIT

tests/audio/jack_server.sh start "$server" "$out/jack.pid"
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The JACK device as PortAudio numbers it: ALSA's devices come first.
device=$(build/release/tools/audio-devices/telmir-audio-devices 2>/dev/null | awk -F'\t' '$3 ~ /JACK/ && $2 == "system" {print $1; exit}')
mkdir -p config
[[ -f config/settings.json ]] && cp config/settings.json "$out/settings.backup"
printf '{"mute_default_off_applied": true, "input": %s, "output": %s}' "$device" "$device" \
    >config/settings.json

DISPLAY=$display build/release/TELMIR &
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
perf record -g -o "$out/perf.data" -p "$telmir" -- sleep 30 >/dev/null 2>&1 || true
perf report -i "$out/perf.data" --no-children --percent-limit 1.5 --stdio 2>/dev/null \
    | grep -v '^$' | head -80 >"$out/perf.txt" || true
DISPLAY=$display xwd -root -silent | convert xwd:- "$out/window.png" 2>/dev/null || true
grep -c -i xrun "$out/jack.pid.log" >"$out/xruns.txt" || true
echo "samples in $out/samples.csv, profile in $out/perf.txt"
