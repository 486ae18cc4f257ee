#!/bin/sh
# Shows a synthetic sky on a display server and saves a PNG snapshot of it.
#
# Uses the server DORNDEV points at when one is listening there; otherwise
# starts vok-server on a private socket and stops it afterwards.
#   BUILD     build directory holding vok-server and vok-demo (default build)
#   PYTHON    interpreter for the control-socket client (default python3)
#   VOK_DEMO_PNG  where the snapshot of frame 1 goes (default $BUILD/vok-demo.png);
#                 frame 2, the sky read back from its FITS file, goes beside it
#                 with -fits before .png
#   VOK_CONTROL   control socket of an already running server, for the snapshot
#   VOK_HTTP      1 (or an [ADDR:]PORT) serves the live web view of the server
#                 the demo starts; its URL is printed, and the demo waits for
#                 Enter before it stops the server
set -u
: "${BUILD:=build}" "${PYTHON:=python3}"
[ -x "$PYTHON" ] || command -v "$PYTHON" >/dev/null 2>&1 || PYTHON=python3
BUILD=$(cd "$BUILD" && pwd) || exit 1
PNG=${VOK_DEMO_PNG:-$BUILD/vok-demo.png}
case $PNG in /*) ;; *) PNG=$(pwd)/$PNG ;; esac

for prog in vok-server vok-demo; do
    if [ ! -x "$BUILD/$prog" ]; then
        echo "demo: $BUILD/$prog is missing; run make first" >&2
        exit 1
    fi
done

# One command to the server's control socket; prints the reply line.
control() {
    "$PYTHON" - "$1" "$2" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall((sys.argv[2] + "\n").encode())
reply = b""
while not reply.endswith(b"\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    reply += chunk
print(reply.decode().strip())
sys.exit(0 if reply.startswith(b"ok") else 1)
PY
}

# True when something accepts connections at a unix: or inet: device.
listening() {
    "$PYTHON" - "$1" <<'PY'
import os, socket, sys
spec = sys.argv[1].replace("%d", str(os.getuid()))
kind, _, rest = spec.partition(":")
try:
    if kind == "unix":
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(2)
        s.connect(rest)
    elif kind == "inet":
        port, _, host = rest.partition(":")
        s = socket.create_connection((host or "localhost", int(port)), timeout=2)
    else:
        sys.exit(1)
    s.close()
except (OSError, ValueError):
    sys.exit(1)
PY
}

dir=
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    [ -n "$dir" ] && rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

if [ -n "${DORNDEV:-}" ] && listening "$DORNDEV"; then
    echo "demo: using the display server at $DORNDEV"
    ctl=${VOK_CONTROL:-}
else
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vok-demo.XXXXXX") || exit 1
    # Without a frame-buffer table of the user's or an installed one, the
    # demo uses the table shipped in the tree, for the library and the server.
    if [ -z "${dornrc:-}${DORNRC:-}" ] && [ ! -f "${HOME:-/nonexistent}/.dornrc" ] &&
        [ ! -f /usr/local/lib/dornrc ]; then
        DORNRC=$(cd "$(dirname "$0")/.." && pwd)/data/dornrc
        export DORNRC
    fi
    set -- --unix "$dir/display" --control "$dir/control"
    case ${VOK_HTTP:-} in
    "" | 0) ;;
    1) set -- "$@" --http 0 ;;
    *) set -- "$@" --http "$VOK_HTTP" ;;
    esac
    [ -n "${dornrc:-${DORNRC:-}}" ] && set -- "$@" --dornrc "${dornrc:-$DORNRC}"
    "$BUILD/vok-server" "$@" >"$dir/server.log" 2>&1 &
    pid=$!
    tries=0
    until grep -q '^ready' "$dir/server.log" 2>/dev/null; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "demo: vok-server did not start:" >&2
            cat "$dir/server.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    DORNDEV=unix:$dir/display
    export DORNDEV
    ctl=$dir/control
    echo "demo: started vok-server on $DORNDEV"
    url=$(sed -n 's/^ready.* \(http:[^ ]*\).*$/\1/p' "$dir/server.log")
    [ -n "$url" ] && echo "demo: the live view is at $url"
fi

FITS=${PNG%.png}.fits
# The EPS page of frame 1 is a new file each run (the library never
# overwrites one); Ghostscript renders it beside the snapshots.
EPS=${PNG%.png}.eps
EPS_PNG=${PNG%.png}-eps.png
rm -f "$EPS" "$EPS_PNG"
"$BUILD/vok-demo" "$FITS" "$EPS" || exit 1
if command -v gs >/dev/null 2>&1; then
    if ! gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r110 \
        -sOutputFile="$EPS_PNG" "$EPS" || [ ! -s "$EPS_PNG" ]; then
        echo "demo: Ghostscript could not render $EPS" >&2
        exit 1
    fi
    echo "demo: EPS page rendered to $EPS_PNG"
else
    echo "demo: Ghostscript (gs) is not installed; $EPS is not rendered (make deps installs it)"
fi

if [ -z "$ctl" ]; then
    echo "demo: no control socket known for that server (set VOK_CONTROL); no snapshot taken"
    exit 0
fi
# One snapshot a frame: the array in frame 1, the FITS file in frame 2.
for frame in 1 2; do
    out=$PNG
    [ $frame = 2 ] && out=${PNG%.png}-fits.png
    rm -f "$out"
    if ! control "$ctl" "snapshot $frame $out" >/dev/null || [ ! -s "$out" ]; then
        echo "demo: the snapshot could not be written to $out" >&2
        exit 1
    fi
    echo "demo: snapshot of frame $frame written to $out"
done

if [ -n "$pid" ] && [ -n "${VOK_HTTP:-}" ] && [ "$VOK_HTTP" != 0 ]; then
    echo "demo: the live view is at $url"
    echo "demo: press Enter to stop the server"
    read -r _ || true
fi
