#!/usr/bin/env bash
# The standalone program on a real audio server: starts JACK's dummy backend
# under a server name of its own, starts the program with a fresh HOME whose
# standalone settings choose JACK, unmute the input and set Reduction to 20 dB,
# waits for its ports, plays a voiced signal with sibilant bursts into it,
# records its output and checks that the output is the de-essed signal.
#
# usage: jack_standalone.sh <standalone program> <work folder>
set -euo pipefail

program=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: run under xvfb-run" >&2
    exit 77
fi

rm -rf "$work"
mkdir -p "$work/home/.config"
export JACK_DEFAULT_SERVER="dorla-test-$$"
export HOME="$work/home"

pids=()
cleanup()
{
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT

wait_for() # description, tries, command...
{
    local what=$1 tries=$2
    shift 2
    for _ in $(seq 1 "$tries"); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.2
    done
    echo "timed out waiting for $what" >&2
    return 1
}

has_ports() { jack_lsp | grep -q "^$1"; }

"$python" "$here/signals.py" make "$work/dry.wav"

# No real-time scheduling: the test must run as any user in any container.
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 -C 2 -P 2 > "$work/jackd.log" 2>&1 &
pids+=($!)
wait_for "the JACK server" 50 jack_lsp

cat > "$HOME/.config/dorla.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="filterState" val="$("$python" "$here/signals.py" state 20)"/>
</PROPERTIES>
XML

"$program" > "$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
if ! wait_for "the program's JACK ports" 100 has_ports "dorla:"; then
    cat "$work/program.log" >&2
    exit 1
fi
echo "ports:"; jack_lsp | grep "^dorla:"
for port in dorla:in_1 dorla:in_2 dorla:out_1 dorla:out_2; do
    jack_lsp | grep -qx "$port" || { echo "missing port $port" >&2; exit 1; }
done

# Only the test signal goes in; what the program sends to the system outputs
# does not matter here.
jack_disconnect system:capture_1 dorla:in_1 2>/dev/null || true
jack_disconnect system:capture_2 dorla:in_2 2>/dev/null || true

# The player loops the file until it is stopped; it starts at once, so it is
# connected first and the recording begins after.
sndfile-jackplay --loop=0 "$work/dry.wav" < /dev/null > "$work/play.log" 2>&1 &
pids+=($!)
wait_for "the player" 50 has_ports "jackplay:"
jack_connect jackplay:out_1 dorla:in_1
jack_connect jackplay:out_2 dorla:in_2

jack_rec -f "$work/wet.wav" -d 3 -b 16 dorla:out_1 dorla:out_2 > "$work/rec.log" 2>&1 &
rec_pid=$!
pids+=($rec_pid)
wait "$rec_pid" || true
kill -0 "$program_pid" 2>/dev/null || { echo "the program exited while playing" >&2; cat "$work/program.log" >&2; exit 1; }

"$python" "$here/signals.py" check "$work/dry.wav" "$work/wet.wav"
