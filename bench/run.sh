#!/usr/bin/env bash
# Builds and runs the link and live-run benchmark (bench_link_live) and prints
# its table, then the command-line benchmark (bench_cli: mx12ctl's commands
# against their wire floors, and eight at once), then the network benchmark
# (bench_network: the live run through ser2net, raw and RFC 2217). Without a
# display the window's benchmarks run under Xvfb. Options go to
# bench_link_live (--seconds S, --minutes M, ...; see --help), except --build
# DIR, which picks the build directory (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
if [ "${1:-}" = "--build" ]; then
    build=$(realpath -m "${2:?--build needs a directory}")
    shift 2
fi
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j 2 --target bench_link_live bench_cli bench_network > /dev/null
# Runs a benchmark that shows the main window, under Xvfb when there is no
# display.
windowed() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}
windowed "$build/bench/bench_link_live" "$@"
echo
"$build/bench/bench_cli"
echo
windowed "$build/bench/bench_network"
