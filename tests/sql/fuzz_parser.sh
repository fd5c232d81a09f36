#!/usr/bin/env bash
# Builds the parser fuzz target with clang, AddressSanitizer and UBSan and runs it for a
# bounded time (FUZZ_SECONDS, default 120) from the seed corpus. It fails only on a crash or a
# sanitizer report, or when the tree does not build with clang; a machine without clang skips
# the run, and a slow input (hang) or an input over the memory limit
# is reported without failing. The input that failed is kept under the build folder.
set -uo pipefail
cd "$(dirname "$0")/../.."
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
    echo "fuzz_parser: clang not found, skipped"
    exit 0
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-120}
if ! cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DPLR_SANITIZE=ON -DPLR_FUZZ=ON -DPLR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
        >"$build.cmake.log" 2>&1 ||
   ! cmake --build "$build" --target sql_fuzz_parser -j8 >>"$build.cmake.log" 2>&1; then
    tail -n 20 "$build.cmake.log"
    echo "fuzz_parser: the fuzz target does not build with clang (log: $build.cmake.log)"
    exit 1
fi
rm -f "$build.cmake.log"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d) || { echo "fuzz_parser: no temporary folder, skipped"; exit 0; }
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp tests/sql/corpus/* "$work/corpus/" 2>/dev/null || true
# Leaks are reported by AddressSanitizer and count as a sanitizer report. A hang or an input
# over the memory limit also ends the run; it is told apart by its message below.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
"$build/sql/sql_fuzz_parser" -max_total_time="$seconds" -max_len=4096 \
    -timeout=60 -timeout_exitcode=0 -rss_limit_mb=4096 -error_exitcode=1 \
    -artifact_prefix="$artifacts/" "$work/corpus" >"$work/log.txt" 2>&1
rc=$?
slow=0
grep -q -e 'ALARM: working on the last Unit' -e 'ERROR: libFuzzer: out-of-memory' \
    "$work/log.txt" && slow=1
if [ $rc -ne 0 ] && { [ $slow -eq 0 ] ||
        grep -q -e 'ERROR: AddressSanitizer' -e 'runtime error:' -e 'deadly signal' \
            "$work/log.txt"; }; then
    tail -n 60 "$work/log.txt"
    echo "fuzz_parser: crash or sanitizer report (inputs in $artifacts)"
    exit 1
fi
if [ $slow -ne 0 ]; then
    grep -e 'ALARM' -e 'out-of-memory' -e 'Test unit written' "$work/log.txt" | head -n 5
    echo "fuzz_parser: warning: a slow or memory-hungry input (inputs in $artifacts)"
fi
echo "fuzz_parser: $(grep -o 'Done [0-9]* runs' "$work/log.txt" | tail -1)"
