#!/usr/bin/env bash
# Builds the Debian packages with cpack and prints their paths on stdout, one a
# line: first build/kvormx12-tools_<version>-<revision>_<architecture>.deb
# (mx12ctl and mx12sim, no display needed), then
# build/kvormx12_<version>-<revision>_<architecture>.deb (the window, which
# depends on the first). Install both with:
#   apt-get install ./build/kvormx12-tools_*.deb ./build/kvormx12_*.deb
# or the tools alone with the first.
#
# The programs are built with the compiler and linker flags of Debian's own
# package builds (dpkg-buildflags: stack protector, fortified functions,
# read-only relocations bound at start), which build/ then keeps.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --package >&2
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" > /dev/null
cmake --build build -j "$(nproc)" >&2
rm -f build/kvormx12_*.deb build/kvormx12-tools_*.deb
(cd build && cpack -G DEB > cpack.log) || { cat build/cpack.log >&2; exit 1; }
ls "$PWD"/build/kvormx12-tools_*.deb
ls "$PWD"/build/kvormx12_*.deb
