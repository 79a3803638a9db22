# Shell helpers for the tests that run the real program in a real X server.
# Source it; it defines:
#   start_xvfb WORK [Xvfb options...]  starts a private Xvfb and exports DISPLAY.
#       The server picks a free display number itself (-displayfd) and reports
#       it once it accepts clients, so another X server on the machine never
#       makes the start fail or race. -noreset keeps it from resetting (and
#       refusing clients meanwhile) whenever its last client leaves. Sets
#       XVFB_PID, and gives Qt a private XDG_RUNTIME_DIR in WORK (so it has no
#       note about a missing one for stderr).
#   stop_xvfb                          ends the server start_xvfb started.
#   find_window TITLE                  id of a window with exactly that title, or "".

start_xvfb() {
    local work=$1 number=""
    shift
    : > "$work/xvfb.display"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 "$@" \
        3> "$work/xvfb.display" 2> "$work/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
        number=$(head -n 1 "$work/xvfb.display")
        [ -n "$number" ] && [ "$(wc -l < "$work/xvfb.display")" -ge 1 ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$number" ]; then
        echo "FAIL: Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
        return 1
    fi
    export DISPLAY=":$number"
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}

find_window() {
    xdotool search --name "^$1\$" 2>/dev/null | head -n 1 || true
}
