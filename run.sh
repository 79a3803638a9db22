#!/usr/bin/env bash
# Builds the program and starts it against the simulated controller: mx12sim
# serves a pseudo-terminal with the timing of a real 19200-baud line, and port
# 1 of the program (MX12_COM1) points at it. Closing the window ends both.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
bash tools/build.sh
link=$(mktemp -u /tmp/mx12-com1.XXXXXX)
./build/mx12sim --link "$link" --quiet &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do [ -e "$link" ] && break; sleep 0.1; done
MX12_COM1="$link" ./build/KVORMX12TRGVV11x
