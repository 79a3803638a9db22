#!/usr/bin/env bash
# Makes the README's screenshots (docs/*.png) from the real program in a real
# X server (Xvfb) against the simulated controller on a paced pseudo-terminal,
# pressing its buttons with xdotool as an operator would:
#   main-window.png   just started, connected, channel A's parameters shown
#   live-run.png      a live run on graph source NORM-A (normalised chart)
#   live-raw.png      a live run on the raw values of both channels
#   data-package.png  the data package of NORM-A
#   recorder.png      a recording running, the recorder window beside the main one
#   recording-viewer.png  that recording opened in the viewer
#   line-monitor.png  the line monitor during a live run
# Each picture is reduced to 64 colours, so it stays small (some 20 to 60 KB).
#
# Usage: tools/screenshots.sh [--build DIR] [--out DIR]
#   --build DIR  the build directory holding the program and mx12sim (build/;
#                built first when the program is missing)
#   --out DIR    where the pictures go (docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
out=docs
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
    esac
done
[ -x "$build/KVORMX12TRGVV11x" ] || bash tools/build.sh
mkdir -p "$out"
source tests/support/xvfb.sh

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

# The program runs from a copy of its own, so that the recorder file it
# writes by default (next to the program) lands in the scratch directory.
mkdir "$work/program"
cp "$build/KVORMX12TRGVV11x" "$build/KVORMX12TRGVV11x.uir" "$build"/*.bmp "$work/program/"
layout=$work/program/KVORMX12TRGVV11x.uir

# Wide enough for the main window with the recorder window beside it.
start_xvfb "$work" -screen 0 1680x700x24
unset QT_QPA_PLATFORM
# The port selector shows the device: a short name reads better there.
port=$(mktemp -u /tmp/ttySIM.XXXX)
"$build/mx12sim" --link "$port" --quiet > /dev/null &
pids+=($!)
for _ in $(seq 1 50); do [ -e "$port" ] && break; sleep 0.1; done
MX12_COM1="$port" "$work/program/KVORMX12TRGVV11x" &
pids+=($!)

window_named() {
    local id=""
    for _ in $(seq 1 100); do
        id=$(find_window "$1")
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "screenshots.sh: no window \"$1\" appeared" >&2
    return 1
}

# centre PANEL CONTROL: "x y" of the control's centre in its window, from the
# layout (the windows are at the layout's size).
centre() {
    python3 - "$layout" "$1" "$2" <<'EOF'
import json, sys
path, panel, name = sys.argv[1:4]
p = next(p for p in json.load(open(path))["panels"] if p["name"] == panel)
c = next(c for c in p["controls"] if c["name"] == name)
print(c["left"] + c["width"] // 2, c["top"] + c["height"] // 2)
EOF
}

# press WINDOW PANEL CONTROL: a left click on the control.
press() {
    local x y
    read -r x y <<< "$(centre "$2" "$3")"
    xdotool mousemove --window "$1" "$x" "$y" click 1
    sleep 0.3
}

# choose_source N: picks entry N (from 0) of the graph-source selector in its
# opened list.
choose_source() {
    press "$main" PANEL RNGGraphSource
    xdotool key Home
    for _ in $(seq 1 "$1"); do xdotool key Down; done
    xdotool key Return
    sleep 0.3
}

# shot FILE [import options...]: a picture of the screen, reduced.
shot() {
    local file=$1
    shift
    import "$@" "$work/shot.png"
    convert "$work/shot.png" -strip -dither None -colors 64 "PNG8:$out/$file"
    echo "$out/$file: $(($(stat -c %s "$out/$file") / 1024)) KB"
}

main=$(window_named "K-VOR-MX12 Service and Oscilloscope")
sleep 2 # the connection at start, then painting
shot main-window.png -window "$main"

press "$main" PANEL BTNRun
sleep 6 # a chart's width of samples at about 26 a second is 4 s
shot live-run.png -window "$main"
press "$main" PANEL BTNStop

choose_source 8 # raw values of A and B
press "$main" PANEL BTNRun
sleep 6
shot live-raw.png -window "$main"
press "$main" PANEL BTNStop

choose_source 0 # NORM-A
press "$main" PANEL BTNData
sleep 2.5 # nine exchanges and eight 0.1 s pauses
shot data-package.png -window "$main"

press "$main" PANEL TOGBTNparaII
recorder=$(window_named "K-VOR-MX12 Data Recorder")
xdotool windowmove "$recorder" 1250 0
sleep 0.5
press "$recorder" POPUP BTNStartRecord
sleep 6 # interval 1 s: some five samples
shot recorder.png -window root -crop 1670x680+0+0
press "$recorder" POPUP BTNStopRecord

# The recording just made, in the viewer.
press "$recorder" POPUP BTNOpenRecording
sleep 1
xdotool type --delay 20 "$work/program/KVorRecord.dat"
xdotool key Return
viewer=$(window_named "K-VOR-MX12 Recording")
xdotool windowmove "$viewer" 0 0
sleep 1
shot recording-viewer.png -window "$viewer"
python3 tests/close_window.py "$viewer" # it lies over the main window
sleep 0.5

# The line monitor during a live run. It opens over the main window, so the
# run starts first.
press "$main" PANEL BTNRun
press "$main" PANEL TOGBTNMonitor
monitor=$(window_named "K-VOR-MX12 Line Monitor")
xdotool windowmove "$monitor" 0 0
sleep 3 # the table takes its rows once a second
shot line-monitor.png -window "$monitor"
python3 tests/close_window.py "$monitor"
sleep 0.5
press "$main" PANEL BTNStop
