#!/usr/bin/env bash
# Builds the program and runs every test (unit, pseudo-terminal link tests
# against the simulated controller, offscreen widget tests, and the smoke test
# of the real program under Xvfb). With --sanitize: the same in a build with
# the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
bash tools/build.sh "$@"
dir=build
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
fi
cd "$dir"
ctest --output-on-failure -j 2
