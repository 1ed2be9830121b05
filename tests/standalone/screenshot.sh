#!/usr/bin/env bash
# Starts the standalone program on the current X display, waits for its window,
# takes a screenshot of it and checks that the faceplate is on it: a window of
# at least the editor's size whose picture is not a flat colour. The program
# runs with HOME in a fresh folder so that no earlier scale or device set-up
# applies, and must still be running when the picture is taken.
#
# usage: screenshot.sh <standalone program> <output png>
set -euo pipefail

program=$1
output=$2

if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: run under xvfb-run" >&2
    exit 77
fi

home=$(mktemp -d)
log="$home/program.log"
pid=""
cleanup()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

HOME="$home" "$program" >"$log" 2>&1 &
pid=$!

# The window is named after the program. Other tests may show windows of the
# same name on this display at the same time (the host test's editor window),
# so only a window that this program's process owns counts.
own_window()
{
    local w
    for w in $(xwininfo -root -tree 2>/dev/null | awk '/"dorla"/ { print $1 }'); do
        if xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $pid" \
            && xwininfo -id "$w" 2>/dev/null | grep -q "Map State: IsViewable"; then
            echo "$w"
            return
        fi
    done
}

window=""
for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program exited before showing its window:" >&2
        cat "$log" >&2
        exit 1
    fi
    window=$(own_window)
    if [ -n "$window" ]; then
        break
    fi
    sleep 0.2
done

if [ -z "$window" ]; then
    echo "no window named dorla appeared" >&2
    exit 1
fi

# Give the faceplate time for its first paint and a few meter ticks.
sleep 2

if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program exited after showing its window:" >&2
    cat "$log" >&2
    exit 1
fi

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"

read -r width height deviation < <(identify -format '%w %h %[fx:standard_deviation]\n' "$output")
echo "screenshot $output: $width x $height, colour deviation $deviation"

# A fresh user opens the editor at scale 1 on a screen this large: 832 by 536
# at the least, below whatever the program puts above it.
if [ "$width" -lt 832 ] || [ "$height" -lt 536 ]; then
    echo "the window is smaller than the faceplate" >&2
    exit 1
fi

# The panel picture has texture and lit parts; an unpainted or black window
# is one flat colour.
if ! awk -v d="$deviation" 'BEGIN { exit !(d > 0.02) }'; then
    echo "the window shows a flat colour, not the faceplate" >&2
    exit 1
fi
