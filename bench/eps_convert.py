"""eps_print beside ImageMagick's convert writing the same 2048x2048 frame as
EPS, in the same run: process time of each (convert's from its rusage).
Ours is timed two ways, each into a new file: vok_printPixToFile, the
library's own print command (which buffers its stream in large blocks), and
eps_print into a stream fresh from fopen, with stdio's default buffer."""

import ctypes
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

CONVERT = "/usr/bin/convert"   # Debian's ImageMagick; a bare `convert` on PATH may be another
SIDE = 2048
ROUNDS = 9   # best of; the machine may be busy


def frame():
    rng = np.random.default_rng(1)
    y, x = np.mgrid[0:SIDE, 0:SIDE]
    v = 40 + 30 * x / SIDE + 10 * y / SIDE + rng.integers(0, 9, (SIDE, SIDE))
    v += 120 * np.exp(-((x - 0.6 * SIDE) ** 2 + (y - 0.4 * SIDE) ** 2) / (SIDE * SIDE / 200))
    return np.minimum(v, 200).astype(np.uint8)


def main():
    build = os.environ.get("VOK_BUILD", "build")
    lib = ctypes.CDLL(os.path.join(build, "libvok.so"))
    libc = ctypes.CDLL(None)
    libc.fopen.restype = ctypes.c_void_p
    libc.fopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.fclose.argtypes = [ctypes.c_void_p]
    lib.eps_init.restype = ctypes.c_void_p
    lib.eps_close.argtypes = [ctypes.c_void_p]
    lib.eps_setColorType.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.eps_setCorners.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4
    lib.eps_setCmap.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 3 + [ctypes.c_int]
    lib.eps_print.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p] + [ctypes.c_int] * 4
    lib.vok_printPixToFile.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p] + [ctypes.c_int] * 3

    pix = frame()
    cmap = [(ctypes.c_ubyte * 256).in_dll(lib, n) for n in ("cmap_r", "cmap_g", "cmap_b")]
    lut = np.stack([np.frombuffer(c, np.uint8) for c in cmap], axis=1)
    rgb = lut[pix]

    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=shm) as d:
        ours = os.path.join(d, "vok.eps").encode()
        best_vok = None
        for _ in range(ROUNDS):
            eps = lib.eps_init()
            lib.eps_setColorType(eps, 1)
            lib.eps_setCorners(eps, 0, 0, SIDE, SIDE)
            lib.eps_setCmap(eps, *[ctypes.addressof(c) for c in cmap], 256)
            buf = pix.copy()
            if os.path.exists(ours):
                os.remove(ours)   # a new file each round, for both writers
            t0 = time.process_time()
            fp = libc.fopen(ours, b"w")
            lib.eps_print(eps, fp, buf.ctypes.data, SIDE, SIDE, 8, 0)
            libc.fclose(fp)
            t = time.process_time() - t0
            lib.eps_close(eps)
            best_vok = t if best_vok is None else min(best_vok, t)
        vok_size = os.path.getsize(ours)
        best_cmd = None
        for _ in range(ROUNDS):
            buf = pix[::-1].copy()   # the command flips it back
            if os.path.exists(ours):
                os.remove(ours)
            t0 = time.process_time()
            rc = lib.vok_printPixToFile(None, ours, buf.ctypes.data, SIDE, SIDE, 0)
            t = time.process_time() - t0
            if rc != 0:
                print("vok_printPixToFile failed", file=sys.stderr)
                return 1
            best_cmd = t if best_cmd is None else min(best_cmd, t)
        cmd_size = os.path.getsize(ours)

        if not os.access(CONVERT, os.X_OK):
            print(f"eps_print: {best_vok * 1e3:.1f} ms, {vok_size / 1e6:.1f} MB; {CONVERT} not installed")
            return 0
        src = os.path.join(d, "frame.ppm")
        with open(src, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (SIDE, SIDE))
            f.write(rgb[::-1].tobytes())
        out = os.path.join(d, "convert.eps")
        best_im = None
        for _ in range(ROUNDS):
            # The epsf: coder: Debian's policy refuses the plain eps: name.
            if os.path.exists(out):
                os.remove(out)
            p = subprocess.Popen([CONVERT, src, "epsf:" + out])
            _, status, usage = os.wait4(p.pid, 0)
            if status != 0:
                print("convert failed", file=sys.stderr)
                return 1
            t = usage.ru_utime + usage.ru_stime
            best_im = t if best_im is None else min(best_im, t)
        im_size = os.path.getsize(out)
    print(f"vok_printPixToFile 2048x2048 pseudo-colour: {best_cmd * 1e3:.1f} ms, "
          f"{cmd_size / 1e6:.1f} MB, {cmd_size / best_cmd / 1e9:.2f} GB/s")
    print(f"eps_print into a default-buffered stream: {best_vok * 1e3:.1f} ms, "
          f"{vok_size / best_vok / 1e9:.2f} GB/s")
    print(f"convert to EPS: {best_im * 1e3:.1f} ms, {im_size / 1e6:.1f} MB")
    print(f"vok_printPixToFile is {best_im / best_cmd:.1f}x, eps_print {best_im / best_vok:.1f}x "
          f"faster than convert (process time)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
