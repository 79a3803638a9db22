#!/usr/bin/env bash
# Bad start-up input, tried against the real program in a real X server: a copy
# of the program in a directory of its own, next to a changed or missing copy
# of its layout file or its bitmaps, or with a display that cannot be used.
#
# Every refused case must end the program within 10 s with exit code 255 (-1),
# exactly one line on stderr that names the problem and holds no control
# character, and no window. A logo bitmap that is no regular file must not
# stop the program from starting.
set -euo pipefail
build=$(cd "${1:?usage: startup_input.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/xvfb.sh"

title="K-VOR-MX12 Service and Oscilloscope"
work=$(mktemp -d)
auth_pid=""
drop_pid=""
cleanup() {
    [ -n "$auth_pid" ] && kill "$auth_pid" 2>/dev/null || true
    [ -n "$drop_pid" ] && kill "$drop_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
xvfb_display=$DISPLAY
unset QT_QPA_PLATFORM
# A missing device of its own: opening it takes a lock file named after it.
export MX12_COM1=/nonexistent/mx12-no-port-$$

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A fresh directory with a copy of the program, its layout and its bitmaps.
new_copy() {
    local dir
    dir=$(mktemp -d "$work/case.XXXXXX")
    cp "$build/KVORMX12TRGVV11x" "$build/KVORMX12TRGVV11x.uir" "$build"/*.bmp "$dir/"
    echo "$dir"
}

# Prints the non-empty problem of an error line: more or fewer than one
# line, or a control or format character in it.
line_problem() {
    python3 - "$1" <<'EOF'
import sys, unicodedata
data = open(sys.argv[1], "rb").read()
if data.count(b"\n") != 1 or not data.endswith(b"\n"):
    print("not exactly one line: %r" % data)
    sys.exit()
text = data[:-1].decode("utf-8", "replace")
bad = [c for c in text if unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp")]
if bad:
    print("raw control characters %r in %r" % (bad, text))
EOF
}

# refused NAME DIR EXPECTED [VAR=VALUE...]: runs the copy in DIR with the
# environment changed by the assignments and checks the refusal.
refused() {
    local name=$1 dir=$2 expected=$3 pid status=0 seen="" ended=""
    shift 3
    env "$@" "$dir/KVORMX12TRGVV11x" > /dev/null 2> "$dir/stderr" &
    pid=$!
    for _ in $(seq 1 100); do
        [ -n "$(DISPLAY=$xvfb_display find_window "$title")" ] && seen=yes
        if ! kill -0 "$pid" 2>/dev/null; then
            ended=yes
            break
        fi
        sleep 0.1
    done
    if [ -z "$ended" ]; then
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        fail "$name: still running after 10 s"
        return
    fi
    wait "$pid" || status=$?
    local line problem
    line=$(head -n 1 "$dir/stderr")
    problem=$(line_problem "$dir/stderr")
    if [ "$status" -ne 255 ]; then
        fail "$name: exit code $status ($line)"
    elif [ -n "$seen" ]; then
        fail "$name: a window opened"
    elif [ -n "$problem" ]; then
        fail "$name: $problem"
    elif [[ "$line" != *"$expected"* ]]; then
        fail "$name: the line does not say \"$expected\": $line"
    else
        echo "ok: $name: $line"
    fi
}

# layout_case NAME CODE: the layout changed by the Python CODE, which edits
# the parsed file `d` (helpers panel(name), controls(name)) and sets `expect`
# to the text the error line must hold.
layout_case() {
    local name=$1 dir expected
    dir=$(new_copy)
    expected=$(python3 - "$dir/KVORMX12TRGVV11x.uir" "$2" <<'EOF'
import json, sys
path, code = sys.argv[1:3]
d = json.load(open(path))
def panel(name):
    return next(p for p in d["panels"] if p["name"] == name)
def controls(name):
    return panel(name)["controls"]
expect = None
exec(code)
json.dump(d, open(path, "w"), indent=1)
print(expect)
EOF
)
    refused "$name" "$dir" "$expected"
}

# --- a layout that does not match the control constants -------------------------

layout_case "control added" '
c = controls("PANEL"); c.insert(3, dict(c[3], name="BTNAdded"))
expect = "does not match the program: panel PANEL, control 4 is BTNAdded, the program expects " + c[4]["name"]'
layout_case "control removed" '
c = controls("PANEL"); gone = c.pop(3)
expect = "panel PANEL, control 4 is " + c[3]["name"] + ", the program expects " + gone["name"]'
layout_case "control moved to the end" '
c = controls("PARA_A"); moved = c.pop(1); c.append(moved)
expect = "panel PARA_A, control 2 is " + c[1]["name"] + ", the program expects " + moved["name"]'
layout_case "control added at the end" '
c = controls("POPUP"); c.append(dict(c[-1], name="BTNAdded"))
expect = "panel POPUP, control %d (BTNAdded) is not known to the program" % len(c)'
layout_case "last control removed" '
c = controls("PARA_C"); gone = c.pop()
expect = "panel PARA_C has no control %d, the program expects %s" % (len(c) + 1, gone["name"])'
layout_case "panel missing" '
d["panels"] = [p for p in d["panels"] if p["name"] != "PARA_C"]
expect = "does not match the program: panel PARA_C is missing"'
layout_case "panel renumbered" '
old = panel("PARA_C")["resource"]; panel("PARA_C")["resource"] = 9
expect = "panel PARA_C has resource number 9, the program expects %d" % old'

# --- sizes beyond a screen --------------------------------------------------------

layout_case "panel wider than a screen" '
panel("PANEL")["width"] = 32767
expect = "panel 1 (PANEL): \"width\" is 32767, outside 1 .. 8192"'
layout_case "chart taller than its panel" '
c = next(x for x in controls("PANEL") if x["kind"] == "stripchart"); c["height"] = 32767
expect = "(" + c["name"] + "): \"height\" is 32767, outside 0 .. %d" % panel("PANEL")["height"]'
layout_case "control reaching beyond its panel" '
p = panel("POPUP"); c = p["controls"][0]; c["left"] = p["width"] - 5; c["width"] = 10
expect = "(" + c["name"] + "): \"left\" %d + \"width\" 10 reaches beyond" % (p["width"] - 5)'

# --- control characters from the layout ------------------------------------------

layout_case "escape sequences in a control name" '
controls("PANEL")[1]["name"] = "BTN\x1b[2J\x07\u009b\u202e"
expect = "(BTN\\x1b[2J\\x07\\x9b\\u202e): the name is not a valid identifier"'
layout_case "escape sequence in an unknown key" '
controls("POPUP")[0]["\x1b]0;title\x07"] = 1
expect = "unknown key \"\\x1b]0;title\\x07\""'

# --- a layout file that is no regular file -----------------------------------------

dir=$(new_copy)
rm "$dir/KVORMX12TRGVV11x.uir"
mkfifo "$dir/KVORMX12TRGVV11x.uir"
refused "layout is a FIFO" "$dir" "cannot open the layout file (not a regular file)"
dir=$(new_copy)
rm "$dir/KVORMX12TRGVV11x.uir"
mkdir "$dir/KVORMX12TRGVV11x.uir"
refused "layout is a directory" "$dir" "cannot open the layout file (not a regular file)"
dir=$(new_copy)
ln -sf /dev/zero "$dir/KVORMX12TRGVV11x.uir"
refused "layout is a device" "$dir" "cannot open the layout file (not a regular file)"

# --- no layout file at all -----------------------------------------------------------

dir=$(new_copy)
rm "$dir/KVORMX12TRGVV11x.uir"
refused "layout missing" "$dir" "KVORMX12TRGVV11x: $dir/KVORMX12TRGVV11x.uir: cannot open the \
layout file: it is missing; looked for KVORMX12TRGVV11x.uir in $dir"

# --- displays that cannot be used --------------------------------------------------

# Every such line says that no display was found, why, and how to give one.
no_display="KVORMX12TRGVV11x: no display found:"
how="; set DISPLAY (an X server) or WAYLAND_DISPLAY (a Wayland session), or run the program \
under xvfb-run"
# A display number no server holds: -displayfd servers count up from 0.
free=60000
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done
refused "no X server on the display" "$(new_copy)" \
    "$no_display the X display \":$free\" cannot be opened$how" DISPLAY=":$free"
refused "no such screen" "$(new_copy)" \
    "$no_display the X display \"$xvfb_display.7\" has no screen 7$how" DISPLAY="$xvfb_display.7"
refused "no display at all" "$(new_copy)" \
    "$no_display neither DISPLAY nor WAYLAND_DISPLAY is set$how" -u DISPLAY -u WAYLAND_DISPLAY
refused "no Wayland compositor" "$(new_copy)" \
    "$no_display the Wayland display \"$XDG_RUNTIME_DIR/mx12-none\" cannot be reached$how" \
    -u DISPLAY WAYLAND_DISPLAY=mx12-none

# A display that goes away right after the program checked it: Qt's platform
# plugin then cannot connect, which must not end the program with an abort.
python3 "$here/drop_display.py" "/tmp/.X11-unix/X${xvfb_display#:}" > "$work/drop.display" &
drop_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/drop.display" ] && break
    sleep 0.1
done
refused "display dropping the connection after the check" "$(new_copy)" \
    "$no_display the display dropped the connection after the check: " \
    DISPLAY=":$(head -n 1 "$work/drop.display")"
kill "$drop_pid" 2>/dev/null || true
wait "$drop_pid" 2>/dev/null || true

# A server that admits only clients holding its cookie refuses this one.
: > "$work/server.auth"
xauth -q -f "$work/server.auth" add :0 . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
: > "$work/empty.auth"
mkdir "$work/auth"
main_pid=$XVFB_PID
main_runtime=$XDG_RUNTIME_DIR
start_xvfb "$work/auth" -auth "$work/server.auth"
auth_display=$DISPLAY
auth_pid=$XVFB_PID
export DISPLAY=$xvfb_display XDG_RUNTIME_DIR=$main_runtime
XVFB_PID=$main_pid
refused "display refusing the connection" "$(new_copy)" \
    "$no_display the X display \"$auth_display\" refused the connection: " \
    DISPLAY="$auth_display" XAUTHORITY="$work/empty.auth"

# --- a logo bitmap that is no regular file ------------------------------------------

# The brand shown at start-up uses nf.bmp: a FIFO in its place must not block.
dir=$(new_copy)
rm "$dir/nf.bmp"
mkfifo "$dir/nf.bmp"
"$dir/KVORMX12TRGVV11x" 2> "$dir/stderr" &
pid=$!
window=""
for _ in $(seq 1 100); do
    window=$(find_window "$title")
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    fail "logo bitmap is a FIFO: the window did not open within 10 s"
    kill -9 "$pid" 2>/dev/null || true
else
    python3 "$here/close_window.py" "$window"
    status=0
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
    wait "$pid" || status=$?
    if [ "$status" -eq 0 ]; then
        echo "ok: logo bitmap is a FIFO: the window opened, and closing it ended the program"
    else
        fail "logo bitmap is a FIFO: exit code $status after closing the window"
    fi
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
