#!/bin/sh
# Builds the reader fuzz targets with clang (libFuzzer, ASan, UBSan) into
# $BUILD/fuzz and runs each for FUZZ_SECONDS (default 60). Crashing inputs
# are kept under tests/fixtures/fuzz/ and replayed first on every run.
set -eu
cd "$(dirname "$0")/../.."
: "${BUILD:=build-fuzz}" "${FUZZ_SECONDS:=60}" "${CLANGXX:=clang++}"
root=$(pwd)
mkdir -p "$BUILD/fuzz" tests/fixtures/fuzz
# Absolute paths: the TALO target works inside its own directory.
out=$(cd "$BUILD/fuzz" && pwd)
saved="$root/tests/fixtures/fuzz"
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Iinclude -Isrc"
status=0
for target in fits talo coords; do
    echo "== building fuzz_$target"
    sources="tests/fuzz/stubs.cpp src/readers/*.cpp"
    [ $target = coords ] && sources=src/overlay/coords.cpp
    # shellcheck disable=SC2086
    "$CLANGXX" $flags tests/fuzz/fuzz_$target.cpp $sources -o "$out/fuzz_$target"
done
for target in fits talo coords; do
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
    echo "== fuzz_$target for ${FUZZ_SECONDS}s"
    if "$prog" -max_total_time="$FUZZ_SECONDS" -max_len=12000 -close_fd_mask=2 \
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
