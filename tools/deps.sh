#!/bin/sh
# Installs what the build, tests, benchmarks and demo need: Debian packages
# (apt-get update runs once, only when something is missing) and the Python
# packages into the project's .venv.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

packages="cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
libpng-dev libcfitsio-dev valgrind clang libclang-rt-14-dev"
# The test of pip install in a venv of Debian's own python3 beside Debian's numpy.
packages="$packages python3-venv python3-dev python3-numpy"
# Ghostscript renders the EPS pages in the tests; ImageMagick is the
# benchmark's comparison.
packages="$packages ghostscript imagemagick"
# The web view: Boost.Beast, and the browser its tests drive.
packages="$packages libboost-dev chromium chromium-driver"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    echo "deps: installing$missing"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi

# The virtual environment is made from the python3 on PATH.
venv="$top/.venv"
if [ ! -x "$venv/bin/python" ]; then
    echo "deps: creating $venv"
    python3 -m venv "$venv"
fi
stamp="$venv/.requirements-dev.txt"
if ! cmp -s "$top/requirements-dev.txt" "$stamp"; then
    "$venv/bin/python" -m pip install -q --upgrade pip
    "$venv/bin/python" -m pip install -q -r "$top/requirements-dev.txt"
    cp "$top/requirements-dev.txt" "$stamp"
fi

# Wheels a `pip install .` needs, kept for the test that installs the
# package into a fresh venv without reaching an index.
wheels="$venv/wheelhouse"
if [ ! -e "$wheels/complete" ]; then
    "$venv/bin/python" -m pip download -q --only-binary=:all: -d "$wheels" \
        "scikit-build-core>=0.10" "numpy>=2"
    touch "$wheels/complete"
fi
