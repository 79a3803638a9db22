#!/usr/bin/env bash
# Kills the real program with SIGKILL in the middle of a recording and reads
# the recorder file: it must hold the header and whole sample lines only,
# every line taken before the kill.
#
# The program runs in a real window under Xvfb against the simulated
# controller and is driven as an operator drives it: xdotool clicks the
# recorder toggle, types interval 0 and 65535 samples, and presses Start.
# A copy of the program runs from a directory of its own, so the recorder
# file is its default one there (program directory + KVorRecord.dat).
set -euo pipefail
build=$(cd "${1:?usage: record_kill.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/xvfb.sh"

work=$(mktemp -d)
sim_pid=""
pid=""
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
fail() { echo "FAIL: $*"; exit 1; }

prog="$work/prog"
mkdir "$prog"
cp "$build/KVORMX12TRGVV11x" "$build/KVORMX12TRGVV11x.uir" "$build"/*.bmp "$prog/"
layout="$prog/KVORMX12TRGVV11x.uir"
file="$prog/KVorRecord.dat"

wait_for_window() { # title
    for _ in $(seq 1 100); do
        id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Clicks the middle of a control, placed as the layout places it.
click() { # window panel control
    local xy
    xy=$(python3 - "$layout" "$2" "$3" <<'EOF'
import json, sys
layout, panel, control = sys.argv[1:]
for p in json.load(open(layout))["panels"]:
    if p["name"] == panel:
        for c in p["controls"]:
            if c["name"] == control:
                print(c["left"] + c["width"] // 2, c["top"] + c["height"] // 2)
EOF
)
    [ -n "$xy" ] || fail "no control $2/$3 in the layout"
    # shellcheck disable=SC2086
    xdotool mousemove --window "$1" $xy click 1
    sleep 0.2
}

# Types a value into a numeric control and leaves it, which commits it.
enter() { # window panel control value
    click "$1" "$2" "$3"
    xdotool key ctrl+a
    xdotool type "$4"
    xdotool key Tab
    sleep 0.2
}

sample_lines() { [ -f "$file" ] && echo $(($(wc -l < "$file") - 1)) || echo 0; }

unset QT_QPA_PLATFORM
"$build/mx12sim" --link "$work/com1" --quiet > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 1 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
[ -e "$work/com1" ] || fail "the simulated controller did not start"

MX12_COM1="$work/com1" "$prog/KVORMX12TRGVV11x" &
pid=$!
main=$(wait_for_window "K-VOR-MX12 Service and Oscilloscope") || fail "the main window did not open"
sleep 1
click "$main" PANEL TOGBTNparaII
recorder=$(wait_for_window "K-VOR-MX12 Data Recorder") || fail "the recorder window did not open"
sleep 0.5
enter "$recorder" POPUP NEDITRecTime 0
enter "$recorder" POPUP NEDITRecSamples 65535
click "$recorder" POPUP BTNStartRecord

# With interval 0 every answer is a sample, about 26 a second; kill once
# some are in, at a moment the recording does not choose.
for _ in $(seq 1 100); do
    [ "$(sample_lines)" -ge 20 ] && break
    sleep 0.1
done
[ "$(sample_lines)" -ge 20 ] || fail "the recording did not start (file: $(sample_lines) lines)"
sleep "0.$((RANDOM % 1000))"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=""

python3 - "$file" <<'EOF'
import re, sys
data = open(sys.argv[1], "rb").read()
header = b"K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: 0\r\n"
if not data.startswith(header):
    sys.exit("FAIL: the file does not start with the header: %r" % data[:60])
body = data[len(header):]
if not body.endswith(b"\r\n"):
    sys.exit("FAIL: the file ends inside a line: %r" % body[-40:])
lines = body[:-2].split(b"\r\n")
line = re.compile(rb"(0|[1-9][0-9]{0,4})(\t(0|[1-9][0-9]{0,4})){3}")
bad = [l for l in lines if not line.fullmatch(l) or any(int(v) > 65535 for v in l.split(b"\t"))]
if bad:
    sys.exit("FAIL: %d lines are not four values 0..65535: %r" % (len(bad), bad[:3]))
print("ok: killed during the recording, the file holds the header and %d whole lines" % len(lines))
EOF
