#!/usr/bin/env bash
# Starts or stops a JACK server with the dummy back end (no sound card needed) for the audio
# tests: 48 kHz, 2048 frames per period, the buffer size of the program's streams.
#   jack_server.sh start NAME PIDFILE [CAPTURE PLAYBACK]   waits until the server answers
#   jack_server.sh stop NAME PIDFILE
set -euo pipefail
action=$1 name=$2 pidfile=$3
capture=${4:-2} playback=${5:-2}
export JACK_DEFAULT_SERVER=$name JACK_NO_AUDIO_RESERVATION=1

# One start or stop at a time on the machine: JACK's server table is shared by every server, and
# the release of dead entries (jack_registry.py) must not meet a server taking an entry.
exec 9>"${TMPDIR:-/tmp}/telmir-jack-servers.lock"
flock 9

stop() {
    [[ -f $pidfile ]] || return 0
    local pid
    pid=$(cat "$pidfile")
    # A server given time to leave JACK's server table: killed outright, it keeps its entry
    # there (see jack_registry.py). A loaded machine can take seconds.
    if kill "$pid" 2>/dev/null; then
        for _ in $(seq 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
}

case $action in
start)
    command -v jackd >/dev/null || { echo "jackd is missing: run tools/install-deps.sh" >&2; exit 1; }
    stop # a server left behind by an interrupted run
    python3 "$(dirname "$0")/jack_registry.py"
    mkdir -p "$(dirname "$pidfile")"
    # Its own session, and no standard stream shared with the test runner, which would
    # otherwise wait for the server to end.
    # Nor the lock, which the server would otherwise hold for as long as it runs.
    setsid jackd -n "$name" -d dummy -r 48000 -p 2048 -C "$capture" -P "$playback" \
        </dev/null >"$pidfile.log" 2>&1 9>&- &
    echo $! >"$pidfile"
    if ! jack_wait -w -t 20 >/dev/null 2>&1; then
        echo "JACK server $name did not start:" >&2
        cat "$pidfile.log" >&2
        stop
        exit 1
    fi
    ;;
stop)
    stop
    ;;
*)
    echo "usage: $0 start|stop NAME PIDFILE [CAPTURE PLAYBACK]" >&2
    exit 2
    ;;
esac
