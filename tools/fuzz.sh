#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (address and
# undefined-behaviour sanitizers) into build-fuzz/ and runs each for a bounded
# time, starting from its seed corpus fuzz/corpus/<target>/. Fails when a
# target reports a crash, a hang, a leak, a sanitizer finding or an input
# that breaks its checks; that input is kept in build-fuzz/findings/<target>/.
# Inputs that reached new code are kept in build-fuzz/corpus/<target>/ for the
# next run (worth copying into fuzz/corpus/ when they are few and small).
#
# Usage: tools/fuzz.sh [--seconds N] [TARGET...]   (default: 60 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
if [ "${1:-}" = "--seconds" ]; then
    seconds=${2:?--seconds needs a number}
    shift 2
fi

bash tools/install-deps.sh --fuzz
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DMX12_FUZZ=ON > /dev/null
cmake --build build-fuzz -j "$(nproc)" --target mx12_fuzz

targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < build-fuzz/fuzz/targets.txt

export QT_QPA_PLATFORM=offscreen
# The leaks of system libraries that the test suites ignore too.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
failed=()
for t in "${targets[@]}"; do
    [ -n "$t" ] || continue
    corpus=build-fuzz/corpus/$t
    findings=build-fuzz/findings/$t
    mkdir -p "$corpus" "$findings"
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix="$findings/")
    [ -f "fuzz/$t.dict" ] && args+=(-dict="fuzz/$t.dict")
    echo "== fuzz_$t for $seconds s"
    status=0
    "build-fuzz/fuzz/fuzz_$t" "${args[@]}" "$corpus" "fuzz/corpus/$t" \
        > "build-fuzz/$t.log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/$t.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "build-fuzz/$t.log")
    if [ "$status" -ne 0 ]; then
        failed+=("$t")
        grep -E "ERROR|SUMMARY|artifact|Test unit written" "build-fuzz/$t.log" | head -n 20
        echo "FAIL: fuzz_$t (exit code $status); log: build-fuzz/$t.log"
    else
        echo "ok: fuzz_$t: ${runs:-?} inputs, ${rate:-?} per second," \
            "$(find "$corpus" -type f | wc -l) in its corpus"
    fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing found faults in: ${failed[*]}"; exit 1; }
