#!/bin/sh
# Builds the fuzz targets through CMake with clang (libFuzzer, ASan, UBSan)
# into $BUILD and runs each for FUZZ_SECONDS (default 60). Crashing inputs
# are kept under tests/fixtures/fuzz/ as <target>-*, where every `make test`
# replays them (the fuzz_replay_* tests); they are replayed first here too.
set -eu
cd "$(dirname "$0")/../.."
: "${BUILD:=build-fuzz}" "${FUZZ_SECONDS:=60}" "${CLANGXX:=clang++}" "${CLANG:=clang}" "${JOBS:=6}"
root=$(pwd)
targets="fits talo decoder coords"
saved="$root/tests/fixtures/fuzz"
mkdir -p "$saved"
cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER="$CLANGXX" -DCMAKE_C_COMPILER="$CLANG" \
    -DVOK_FUZZ=ON -DVOK_PYTHON=OFF -DVOK_BENCH=OFF >/dev/null
for target in $targets; do
    echo "== building fuzz_$target"
    cmake --build "$BUILD" -j "$JOBS" --target "fuzz_$target" >/dev/null
done
out=$(cd "$BUILD/fuzz" && pwd)
status=0
for target in $targets; do
    prog="$out/fuzz_$target"
    log="$out/fuzz_$target.log"
    # Earlier crashes first: they must all pass now.
    set -- "$saved"/$target-*
    if [ -e "$1" ]; then
        echo "== replaying $# saved inputs for fuzz_$target"
        if ! "$prog" -close_fd_mask=2 "$@" >"$log" 2>&1; then
            echo "fuzz_$target: a saved input fails again:"; tail -40 "$log"; status=1; continue
        fi
    fi
    corpus="$out/corpus_$target"
    mkdir -p "$corpus"
    cp tests/fuzz/seeds/$target/* "$corpus/" 2>/dev/null || true
    # The decoder's largest packet is 65552 bytes; the readers need less.
    case $target in decoder) max_len=140000 ;; *) max_len=12000 ;; esac
    echo "== fuzz_$target for ${FUZZ_SECONDS}s"
    if "$prog" -max_total_time="$FUZZ_SECONDS" -max_len=$max_len -close_fd_mask=2 \
        -artifact_prefix="$saved/$target-" -print_final_stats=1 \
        "$corpus" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" || true
    else
        echo "fuzz_$target found a problem (input saved under tests/fixtures/fuzz/):"
        tail -60 "$log"
        status=1
    fi
done
exit $status
