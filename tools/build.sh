#!/usr/bin/env bash
# Configures and builds into build/ (or, with --sanitize, into build-asan/
# with the address and undefined-behaviour sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
opts=()
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    opts+=(-DMX12_SANITIZE=ON)
fi
# A compiler cache, where the machine has one, makes a rebuild of unchanged
# files cheap.
command -v ccache > /dev/null && opts+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}" > /dev/null
cmake --build "$dir" -j "$(nproc)"
