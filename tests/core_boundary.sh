#!/usr/bin/env bash
# The core (what mx12ctl links) cannot see the window: compiled with the
# include paths of a core source and of an mx12ctl source, as the build
# compiles them, a file that includes a toolkit, window or layout header does
# not compile, while one that includes the core's own headers does.
# Usage: core_boundary.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT

# The include flags the build uses for a source, from compile_commands.json.
flags_of() {
    python3 - "$build/compile_commands.json" "$1" <<'PY'
import json, shlex, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"].endswith(sys.argv[2]):
        words = shlex.split(entry["command"])
        out = []
        for i, w in enumerate(words):
            if w in ("-I", "-isystem"):
                out += [w, words[i + 1]]
            elif w.startswith("-I") or w.startswith("-std"):
                out.append(w)
        print(" ".join(shlex.quote(w) for w in out))
        break
else:
    sys.exit("no compile command for " + sys.argv[2])
PY
}

failed=0
check() { # source whose flags to use, header, expected outcome (pass|fail)
    local flags
    flags=$(flags_of "$1")
    printf '#include "%s"\n' "$2" > "$probe/probe.cpp"
    if eval "c++ -fsyntax-only $flags $probe/probe.cpp" 2> "$probe/err"; then
        got=pass
    else
        got=fail
    fi
    if [ "$got" != "$3" ]; then
        echo "FAIL: $2 with the flags of $1: expected $3, got $got"
        cat "$probe/err"
        failed=1
    else
        echo "ok: $2 with the flags of $1: $got"
    fi
}

for source in link/live_pump.cpp params/para_orders.cpp cli/commands.cpp; do
    check "$source" "link/exchange.h" pass
    check "$source" "params/para_orders.h" pass
    check "$source" "platform/toolkit.h" fail
    check "$source" "KVORMX12TRGVV11x.h" fail
    check "$source" "window/window_state.h" fail
    check "$source" "params/para_panels.h" fail
    check "$source" "app/connection.h" fail
done
exit $failed
