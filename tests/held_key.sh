#!/usr/bin/env bash
# A key held down on the focused Send button sends the parameters once: the
# real program in a real window under Xvfb, where the X server repeats a held
# key, against the simulated controller, whose log counts the frames.
#
# The operator clicks Get parameters (which only reads), tabs on to Send
# parameters and holds Enter, then Space, for a second and a half each.
set -euo pipefail
build=$(cd "${1:?usage: held_key.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/xvfb.sh"

work=$(mktemp -d)
sim_pid=""
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
fail() { echo "FAIL: $*"; exit 1; }
layout="$build/KVORMX12TRGVV11x.uir"

# The middle of a control of the main window, placed as the layout places it.
centre() {
    python3 - "$layout" "$1" <<'PY'
import json, sys
p = next(p for p in json.load(open(sys.argv[1]))["panels"] if p["name"] == "PANEL")
c = next(c for c in p["controls"] if c["name"] == sys.argv[2])
print(c["left"] + c["width"] // 2, c["top"] + c["height"] // 2)
PY
}
sends() { grep -c " TX .*# 1 ORD_SETRAM" "$work/sim.log" || true; }

unset QT_QPA_PLATFORM
"$build/mx12sim" --link "$work/com1" --quiet --log "$work/sim.log" > /dev/null &
sim_pid=$!
for _ in $(seq 1 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
[ -e "$work/com1" ] || fail "the simulated controller did not start"
MX12_COM1="$work/com1" "$build/KVORMX12TRGVV11x" > "$work/program.out" 2>&1 &
pid=$!
main=""
for _ in $(seq 1 100); do
    main=$(find_window "K-VOR-MX12 Service and Oscilloscope")
    [ -n "$main" ] && break
    sleep 0.1
done
[ -n "$main" ] || fail "the main window did not open"
sleep 1

read -r x y <<< "$(centre BTNGet)"
xdotool mousemove --window "$main" "$x" "$y" click 1
sleep 0.5
xdotool key Tab
sleep 0.3
[ "$(sends)" -eq 0 ] || fail "frames sent before any key was held"

for key in Return space; do
    before=$(sends)
    xdotool keydown "$key"
    sleep 1.5
    xdotool keyup "$key"
    sleep 0.5
    sent=$(($(sends) - before))
    # One send is channel A's frame and channel B's.
    [ "$sent" -eq 2 ] || fail "$key held for 1.5 s sent $sent parameter frames, not 2"
done
echo "ok: Enter and Space held on Send parameters sent the parameters once each"
