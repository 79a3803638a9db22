#!/usr/bin/env bash
# Closes the main window during live runs, recordings and data-package views
# over and over, beside busy processes, and watches every close: the tests
# that close the window from inside an exchange are run in turn, each in a
# process of its own. A run that passes its bound gets every thread's stack
# taken with gdb (batch mode) before it is killed, so a wait that never ends
# shows where it waits. Prints the runs, the failures, the hangs and the
# longest close (from the close to the program's return, as the tests
# measure it).
#
# Usage: tools/shutdown-stress.sh [--build DIR] [--runs N] [--bound SECONDS]
#                                 [--busy N] [--out DIR]
#   defaults: build/, 1000 runs, 30 s bound, 2 busy processes, out dir made
#   under /tmp. The stacks of a hang land in OUT/hang-RUN.txt, the output of
#   every failed run in OUT/fail-RUN.txt. Exit status 1 when any run failed,
#   hung or took 2 s or more to close.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
runs=1000
bound=30
busy=2
out=""
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    --bound) bound=${2:?}; shift 2 ;;
    --busy) busy=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd)
bound_us=$(awk -v s="$bound" 'BEGIN { printf "%d", s * 1000000 }')
[ -n "$out" ] || out=$(mktemp -d /tmp/shutdown-stress.XXXXXX)
mkdir -p "$out"

if ! command -v gdb > /dev/null; then
    echo "gdb is missing: it takes the stacks of a run that hangs; installing it (apt-get)"
    apt-get install -y gdb > /dev/null || { echo "cannot install gdb" >&2; exit 2; }
fi

# suite binary and test case, run in turn
cases=(
    "live_test LiveShutdown.ClosingTheWindowDuringARunEndsRunAndProgram"
    "recorder_test RecordingShutdown.ClosingTheMainWindowDuringARunEndsRunAndProgramWithWholeLines"
    "data_view_test DataViewShutdown.ClosingTheMainWindowDuringAViewEndsViewAndProgram"
    "quit_test QuitDuringStartUp.ClosingDuringTheConnectionSequenceEndsTheProgram"
)
# The suites run from a copy, with the layout and bitmaps they look up next to
# them, so a rebuild meanwhile does not pull them away under a run.
bin=$out/bin
mkdir -p "$bin"
for c in "${cases[@]}"; do
    [ -x "$build/tests/${c%% *}" ] || { echo "$build/tests/${c%% *} is missing: build first" >&2; exit 2; }
    cp "$build/tests/${c%% *}" "$bin/"
done
cp "$build"/tests/*.uir "$build"/tests/*.bmp "$bin/"

busy_pids=()
test_pid=""
cleanup() {
    [ -n "$test_pid" ] && kill -9 "$test_pid" 2> /dev/null || true
    for p in "${busy_pids[@]}"; do kill "$p" 2> /dev/null || true; done
}
trap cleanup EXIT
for _ in $(seq 1 "$busy"); do
    (while :; do :; done) &
    busy_pids+=($!)
done

export QT_QPA_PLATFORM=offscreen
failures=0
hangs=0
slow=0
longest=0
longest_run=""
echo "$runs runs, bound ${bound} s, $busy busy processes; output in $out"
for run in $(seq 1 "$runs"); do
    c=${cases[$(((run - 1) % ${#cases[@]}))]}
    name=${c#* }
    xml=$out/run.xml
    rm -f "$xml"
    (cd "$bin" && exec "./${c%% *}" --gtest_filter="$name" --gtest_output="xml:$xml") \
        > "$out/run.log" 2>&1 &
    test_pid=$!
    start=${EPOCHREALTIME/./}
    status=0
    while kill -0 "$test_pid" 2> /dev/null; do
        if ((${EPOCHREALTIME/./} - start > bound_us)); then
            {
                echo "run $run: $name passed ${bound} s; every thread's stack:"
                gdb -batch -p "$test_pid" -ex "info threads" -ex "thread apply all bt" 2>&1
                echo "--- output so far:"
                cat "$out/run.log"
            } > "$out/hang-$run.txt"
            kill -9 "$test_pid" 2> /dev/null || true
            hangs=$((hangs + 1))
            echo "run $run: HANG in $name, stacks in $out/hang-$run.txt"
            break
        fi
        sleep 0.05
    done
    wait "$test_pid" 2> /dev/null || status=$?
    test_pid=""
    took=$(grep -o 'close_seconds" value="[0-9.e-]*"' "$xml" 2> /dev/null | head -n 1 |
        cut -d'"' -f3 || true)
    if [ "$status" -ne 0 ] && [ ! -e "$out/hang-$run.txt" ]; then
        failures=$((failures + 1))
        cp "$out/run.log" "$out/fail-$run.txt"
        echo "run $run: FAIL ($status) in $name, output in $out/fail-$run.txt"
    fi
    if [ -n "$took" ]; then
        if [ "$(echo "$took > $longest" | bc)" = 1 ]; then
            longest=$took
            longest_run="$run ($name)"
        fi
        [ "$(echo "$took >= 2" | bc)" = 1 ] && slow=$((slow + 1))
    fi
    if [ $((run % 50)) -eq 0 ]; then
        echo "$run runs: $failures failed, $hangs hung, $slow closes of 2 s or more," \
            "longest close $longest s"
    fi
done
echo "done: $runs runs, $failures failed, $hangs hung, $slow closes of 2 s or more," \
    "longest close $longest s (run $longest_run)"
[ "$failures" -eq 0 ] && [ "$hangs" -eq 0 ] && [ "$slow" -eq 0 ]
