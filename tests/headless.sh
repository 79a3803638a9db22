#!/usr/bin/env bash
# mx12ctl and mx12sim need no display: neither they nor the package that
# brings them pull in Qt Gui, Widgets, PrintSupport or QCustomPlot, so they
# install and run on a machine without any of these.
#
# Usage: headless.sh PROGRAM...     the programs link no such library (ldd)
#        headless.sh --package DEB  the package's Depends names no such
#                                   package, nor does anything it depends on,
#                                   through every level (apt-cache)
set -euo pipefail

fail() {
    echo "FAIL: $*"
    exit 1
}

if [ "${1:-}" = "--package" ]; then
    deb=${2:?usage: headless.sh --package DEB}
    depends=$(dpkg-deb -f "$deb" Depends)
    [ -n "$depends" ] || fail "$deb has no Depends line"
    # "libqt6core6 (>= 6.4.2), libc6 (>= 2.34) | foo" -> one name a line.
    names=$(tr ',|' '\n\n' <<< "$depends" | sed -E 's/\(.*\)//; s/:any//; s/[[:space:]]//g' | grep -v '^$')
    closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances $names | grep -v '^ ' | tr -d '<>' | sort -u)
    [ -n "$closure" ] || fail "apt-cache knows none of $names"
    gui=$(grep -E '^(libqt6(gui|widgets|printsupport|opengl)6|libqcustomplot)' <<< "$closure" || true)
    [ -z "$gui" ] || fail "$deb pulls in $(tr '\n' ' ' <<< "$gui")(Depends: $depends)"
    echo "ok: $(basename "$deb") depends on $(wc -l <<< "$closure") packages, none of them Qt Gui, Widgets or QCustomPlot"
    exit 0
fi

[ $# -gt 0 ] || { echo "usage: headless.sh PROGRAM... | --package DEB"; exit 2; }
for program in "$@"; do
    libraries=$(ldd "$program") || fail "ldd $program failed"
    gui=$(grep -oiE 'lib(qt6(gui|widgets|printsupport|opengl)|qcustomplot)[^ ]*' <<< "$libraries" || true)
    [ -z "$gui" ] || fail "$program links $(sort -u <<< "$gui" | tr '\n' ' ')"
    echo "ok: $program links no Qt Gui, Widgets or QCustomPlot"
done
