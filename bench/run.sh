#!/bin/sh
# Runs every benchmark program and comparison script; prints their figures.
set -u
: "${BUILD:=build}" "${PYTHON:=.venv/bin/python}"
# The figures must not depend on a table the user happens to have: without
# one, the table shipped in the tree.
if [ -z "${dornrc:-}${DORNRC:-}" ] && [ ! -f "${HOME:-/nonexistent}/.dornrc" ]; then
    DORNRC=$(cd "$(dirname "$0")/.." && pwd)/data/dornrc
    export DORNRC
fi
status=0
for prog in "$BUILD"/bench/bench_*; do
    [ -x "$prog" ] || continue
    echo "== $(basename "$prog")"
    "$prog" || status=1
done
for script in bench/*.py; do
    [ -f "$script" ] || continue
    echo "== $(basename "$script")"
    PYTHONPATH="$BUILD" VOK_BUILD="$BUILD" "$PYTHON" "$script" || status=1
done
exit $status
