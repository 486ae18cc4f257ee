"""Reading one record field from Python: the module's accessors next to the
same field read through ctypes (a Structure of the record cast from the
pointer), in the same run.  The marker read is the last of 1000 markers in
a display list, so a check that walked the list would show.  Starts its own
vok-server on a private socket."""

import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import timeit

import vok

build = os.environ.get("VOK_BUILD", "build")
server_bin = os.environ.get("VOK_SERVER", os.path.join(build, "vok-server"))
c_int, c_short, c_float, c_void_p = ctypes.c_int, ctypes.c_short, ctypes.c_float, ctypes.c_void_p


class VOK(ctypes.Structure):
    _fields_ = ([("imd", c_void_p)]
                + [(n, c_int) for n in ("memModel", "frame", "fbconfig", "fbwidth", "fbheight", "fbnf")]
                + [("contrast", c_float)]
                + [(n, c_int) for n in ("nsample", "nsamplines", "im_nx", "im_ny", "font", "textwidth",
                                        "linewidth", "linestyle")]
                + [("imname", c_void_p), ("imtitle", c_void_p)]
                + [(n, c_float) for n in ("a", "b", "c", "d", "tx", "ty", "z1", "z2")]
                + [("ztrans", c_int)])


class Marker(ctypes.Structure):
    _fields_ = ([("type", c_short)]
                + [(n, c_int) for n in ("x", "y", "number", "pt_type", "size", "fill", "color")]
                + [("xp", c_void_p), ("yp", c_void_p)]
                + [(n, c_int) for n in ("npts", "radius", "nannuli", "sep", "xrad", "yrad")]
                + [("ang", c_float), ("txsize", c_float), ("str", c_void_p)]
                + [(n, c_int) for n in ("font", "textwidth", "linewidth", "linestyle", "nx", "ny",
                                        "lx", "ly")]
                + [("refpix", c_void_p), ("markpix", c_void_p), ("back", c_void_p),
                   ("next", c_void_p), ("markerID", c_int)])


def loaded_library():
    with open("/proc/self/maps") as maps:
        for line in maps:
            if "/libvok.so" in line:
                return ctypes.CDLL(line.split()[-1])
    raise RuntimeError("libvok not loaded")


def best(stmt, number=200000, repeat=7):
    return min(timeit.repeat(stmt, number=number, repeat=repeat)) / number * 1e9


def link_markers(lib, n):
    """n point markers made by the library, linked into frame 1's list."""
    lib.vok_initPointMarker.restype = c_void_p
    lib.vok_initPointMarker.argtypes = [c_int] * 6
    head = (c_void_p * 16).in_dll(lib, "DLHead")
    tail = (c_void_p * 16).in_dll(lib, "DLTail")
    prev = None
    for i in range(n):
        m = lib.vok_initPointMarker(i, i, i, 3, 2, 204)
        Marker.from_address(m).back = prev
        if prev:
            Marker.from_address(prev).next = m
        else:
            head[0] = m
        prev = m
    tail[0] = prev
    return prev


def main():
    tmp = tempfile.mkdtemp(prefix="vokbench-")
    sock = os.path.join(tmp, "display")
    proc = subprocess.Popen([server_bin, "--unix", sock, "--control", os.path.join(tmp, "control")],
                            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        while not proc.stdout.readline().startswith(b"ready"):
            if proc.poll() is not None:
                print("vok-server did not start", file=sys.stderr)
                return 1
        h = vok.vok_open("unix:" + sock)
        if h == "NULL":
            print("cannot connect to vok-server", file=sys.stderr)
            return 1
        lib = loaded_library()
        last = link_markers(lib, 1000)
        mk = "_%x_MarkerPtr" % last
        vok_addr = int(h[1:-len("_VOKPtr")], 16)
        frame_get, x_get = vok.VOK_frame_get, vok.Marker_x_get
        cast, vok_p, marker_p = ctypes.cast, ctypes.POINTER(VOK), ctypes.POINTER(Marker)
        assert frame_get(h) == cast(vok_addr, vok_p).contents.frame
        assert x_get(mk) == cast(last, marker_p).contents.x == 999

        rows = [
            ("VOK_frame_get", best(lambda: frame_get(h)),
             best(lambda: cast(vok_addr, vok_p).contents.frame),
             best(lambda: VOK.from_address(vok_addr).frame)),
            ("Marker_x_get (1000 markers)", best(lambda: x_get(mk)),
             best(lambda: cast(last, marker_p).contents.x),
             best(lambda: Marker.from_address(last).x)),
        ]
        print(f"{'field read':30s} {'module':>9s} {'ctypes cast':>12s} {'from_address':>13s} "
              f"{'module/cast':>12s}")
        for name, t_mod, t_cast, t_addr in rows:
            print(f"{name:30s} {t_mod:6.1f} ns {t_cast:9.1f} ns {t_addr:10.1f} ns "
                  f"{t_mod / t_cast:12.2f}")
        print("goal: module / ctypes cast <= 0.50")
        vok.vok_close(h)
        return 0
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
