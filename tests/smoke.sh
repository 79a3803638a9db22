#!/usr/bin/env bash
# Runs the real program in a real window under Xvfb, as an operator would:
#  1. against the simulated controller: the main window opens at a size that
#     fits a 1366 x 768 laptop screen, a screenshot is kept (smoke.png);
#  2. resized to 1920 x 1080, the chart and the status line reach across the
#     larger window (looked at in a screenshot of the window);
#  3. closing the window by its close button ends the program with exit code 0;
#  4. mx12ctl info against the simulated controller, with no display at all;
#  5. a copy of the program without its layout file: exit code 255 (-1), no
#     window, and one line naming the missing file and where it was looked for.
#
# Usage: smoke.sh BUILD_DIR      the programs as built, in BUILD_DIR
#        smoke.sh --installed    the programs installed from the Debian package
#                                (kvormx12, mx12sim and mx12ctl on the PATH); also checks
#                                the packages' desktop entry, icon and manual pages, and
#                                that the commands name themselves as installed
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/xvfb.sh"

installed=""
if [ "${1:-}" = "--installed" ]; then
    installed=yes
    program=$(command -v kvormx12) || { echo "FAIL: kvormx12 is not on the PATH"; exit 1; }
    sim=$(command -v mx12sim) || { echo "FAIL: mx12sim is not on the PATH"; exit 1; }
    ctl=$(command -v mx12ctl) || { echo "FAIL: mx12ctl is not on the PATH"; exit 1; }
    shot_dir=$(mktemp -d)
else
    build=$(cd "${1:?usage: smoke.sh BUILD_DIR | --installed}" && pwd)
    program=$build/KVORMX12TRGVV11x
    sim=$build/mx12sim
    ctl=$build/mx12ctl
    shot_dir=$build
fi

title="K-VOR-MX12 Service and Oscilloscope"
work=$(mktemp -d)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work" -screen 0 1920x1080x24

fail() {
    echo "FAIL: $*"
    exit 1
}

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

# window_size ID: "WIDTH HEIGHT" of the window.
window_size() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '/^(WIDTH|HEIGHT)=/ { printf "%s ", $2 }'
}

# colour SHOT X Y: the colour of a pixel of a screenshot, as ImageMagick names it.
colour() {
    convert "$1" -format "%[pixel:p{$2,$3}]" info:
}

if [ -n "$installed" ]; then
    for f in /usr/share/applications/kvormx12.desktop \
        /usr/share/icons/hicolor/scalable/apps/kvormx12.svg \
        /usr/share/man/man1/kvormx12.1.gz /usr/share/man/man1/mx12sim.1.gz \
        /usr/share/man/man1/mx12ctl.1.gz; do
        [ -s "$f" ] || fail "the package has no $f"
    done
    grep -qx "Exec=kvormx12" /usr/share/applications/kvormx12.desktop ||
        fail "the desktop entry does not start kvormx12"
    grep -qx "Icon=kvormx12" /usr/share/applications/kvormx12.desktop ||
        fail "the desktop entry names another icon"
    bash "$here/man_pages.sh" "$sim" /usr/share/man/man1/mx12sim.1.gz \
        "$program" /usr/share/man/man1/kvormx12.1.gz \
        "$ctl" /usr/share/man/man1/mx12ctl.1.gz ||
        fail "the manual pages lack options or commands"
    "$sim" --help > /dev/null || fail "mx12sim --help failed"
    usage=$(env -u DISPLAY -u WAYLAND_DISPLAY kvormx12 --help | head -n 1)
    [[ "$usage" == "usage: kvormx12 "* ]] || fail "kvormx12 --help says '$usage'"
    version=$("$sim" --version)
    [[ "$version" == "mx12sim "[0-9]* ]] || fail "mx12sim --version says '$version'"
    echo "ok: desktop entry, icon and manual pages installed; $usage; $version"
fi

unset QT_QPA_PLATFORM
"$sim" --link "$work/com1" --quiet > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 1 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
[ -e "$work/com1" ] || fail "the simulated controller did not start"

# The command-line program, with no display at all.
firmware=$(env -u DISPLAY -u WAYLAND_DISPLAY "$ctl" --quiet --device "$work/com1" info) ||
    fail "mx12ctl info ended with $?"
[ "$firmware" = "MX12-SIM firmware V1.12" ] || fail "mx12ctl info printed '$firmware'"
echo "ok: mx12ctl info: $firmware"

MX12_COM1="$work/com1" "$program" &
pid=$!
window=$(wait_for_window "$pid") || fail "the main window did not open"
sleep 1.5 # let it paint
import -window root "$shot_dir/smoke.png" 2>/dev/null || true

# A 1366 x 768 screen less a task bar (48), a title bar (32) and a frame (5).
read -r width height <<< "$(window_size "$window")"
if [ "$width" -gt 1356 ] || [ "$height" -gt 683 ]; then
    fail "the window opens at $width x $height, larger than a 1366 x 768 laptop screen holds"
fi
echo "ok: the window opened at $width x $height"

# Grown to a large screen, the chart and the status line reach its right
# edge: near the right edge lies the white plot area of the chart, and the
# status line's shade as further left, not the window background.
xdotool windowsize "$window" 1920 1080
sleep 1
read -r width height <<< "$(window_size "$window")"
[ "$width" = 1920 ] && [ "$height" = 1080 ] || fail "the window could not grow: $width x $height"
import -window "$window" "$work/large.png"
status_line=$(colour "$work/large.png" 1900 $((height - 23)))
status_start=$(colour "$work/large.png" 1500 $((height - 23)))
chart=$(colour "$work/large.png" 1890 $((height - 200)))
above_status=$(colour "$work/large.png" 1900 $((height - 45)))
case "$chart" in
white | "srgb(255,255,255)") ;;
*) fail "at 1920 x 1080 the chart does not reach the right edge ($chart)" ;;
esac
[ "$status_line" = "$status_start" ] ||
    fail "at 1920 x 1080 the status line does not reach the right edge ($status_line, not $status_start)"
[ "$above_status" != "$status_line" ] ||
    fail "at 1920 x 1080 the status line is not at the bottom"
echo "ok: at 1920 x 1080 the chart and the status line reach across the window"

python3 "$here/close_window.py" "$window"
status=0
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "the program did not end after its window was closed"
fi
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status after closing the window"
echo "ok: closing the window ended the program with exit code 0"

# Without its layout file.
mkdir "$work/alone"
cp "$(readlink -f "$program")" "$work/alone/"
status=0
"$work/alone/$(basename "$(readlink -f "$program")")" 2> "$work/stderr" &
pid=$!
seen=""
for _ in $(seq 1 30); do
    [ -n "$(find_window "$title")" ] && seen=yes
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
wait "$pid" || status=$?
line=$(cat "$work/stderr")
[ "$status" -eq 255 ] || fail "exit code $status without layout file"
[ -z "$seen" ] || fail "a window opened without layout file"
expected="cannot open the layout file: it is missing; looked for KVORMX12TRGVV11x.uir in $work/alone"
[[ "$line" == *"$expected"* ]] || fail "without layout file the line does not say \"$expected\": $line"
[ "$(wc -l < "$work/stderr")" -eq 1 ] || fail "more than one line without layout file: $line"
echo "ok: without layout file: exit code 255, no window ($line)"
