#!/usr/bin/env bash
# Builds the Debian package of the program and the simulator with cpack and
# prints its path (build/kvormx12_<version>_<architecture>.deb) as the only
# line on stdout. Install it with: apt-get install ./build/kvormx12_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --package >&2
bash tools/build.sh >&2
rm -f build/kvormx12_*.deb
(cd build && cpack -G DEB > cpack.log) || { cat build/cpack.log >&2; exit 1; }
ls "$PWD"/build/kvormx12_*.deb
