#!/usr/bin/env bash
# Runs the real program in a real window under Xvfb, as an operator would:
#  1. against the simulated controller: the main window opens, a screenshot is
#     kept (build/smoke.png), and closing the window by its close button ends
#     the program with exit code 0;
#  2. without its layout file: exit code 255 (-1) and no window at all.
set -euo pipefail
# It runs in an X server of its own, whatever DISPLAY says.
build=$(cd "${1:?usage: smoke.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/xvfb.sh"

title="K-VOR-MX12 Service and Oscilloscope"
work=$(mktemp -d)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"

wait_for_window() {
    local pid=$1 id=""
    for _ in $(seq 1 100); do
        id=$(find_window "$title")
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

unset QT_QPA_PLATFORM
"$build/mx12sim" --link "$work/com1" --quiet > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 1 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
[ -e "$work/com1" ] || { echo "FAIL: the simulated controller did not start"; exit 1; }

MX12_COM1="$work/com1" "$build/KVORMX12TRGVV11x" &
pid=$!
if ! window=$(wait_for_window "$pid"); then
    echo "FAIL: the main window did not open"
    exit 1
fi
sleep 1.5 # let it paint
import -window root "$build/smoke.png" 2>/dev/null || true
python3 "$here/close_window.py" "$window"
status=0
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program did not end after its window was closed"
    kill "$pid"
    exit 1
fi
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: exit code $status after closing the window"; exit 1; }
echo "ok: window opened and closing it ended the program with exit code 0"

# Without its layout file.
cp "$build/KVORMX12TRGVV11x" "$work/"
status=0
"$work/KVORMX12TRGVV11x" 2> "$work/stderr" &
pid=$!
seen=""
for _ in $(seq 1 30); do
    [ -n "$(find_window "$title")" ] && seen=yes
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
wait "$pid" || status=$?
[ "$status" -eq 255 ] || { echo "FAIL: exit code $status without layout file"; exit 1; }
[ -z "$seen" ] || { echo "FAIL: a window opened without layout file"; exit 1; }
echo "ok: without layout file: exit code 255, no window ($(head -n 1 "$work/stderr"))"
