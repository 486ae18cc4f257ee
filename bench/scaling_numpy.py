"""Pixel scaling in libvok against what a numpy user writes instead.

Times, in one run on the same 4096 x 4096 images, the library's linear and
logarithmic transfers for each pixel type, numpy's one-liner and numpy's
best form (preallocated buffers, out= everywhere), and the zscale range
against astropy's ZScaleInterval. Prints Mpixel/s and the ratios.
"""
import ctypes
import os
import sys
import time

import numpy as np

SIDE = 4096
NPIX = SIDE * SIDE
Z1, Z2 = 400.0, 1600.0
REPEAT = 7

VOK_LINEAR, VOK_LOG = 1, 2


class IMD(ctypes.Structure):
    _fields_ = [
        ("datain", ctypes.c_int), ("dataout", ctypes.c_int), ("domain", ctypes.c_int),
        ("frame", ctypes.c_short), ("fbconfig", ctypes.c_short),
        ("fbtab", ctypes.c_void_p * 128),
        ("xs", ctypes.c_short), ("xe", ctypes.c_short), ("ys", ctypes.c_short), ("ye", ctypes.c_short),
        ("name", ctypes.c_char_p), ("title", ctypes.c_char_p),
        ("a", ctypes.c_float), ("b", ctypes.c_float), ("c", ctypes.c_float), ("d", ctypes.c_float),
        ("tx", ctypes.c_float), ("ty", ctypes.c_float),
        ("z1", ctypes.c_float), ("z2", ctypes.c_float),
        ("ztrans", ctypes.c_short),
    ]


class VOK(ctypes.Structure):
    _fields_ = [
        ("imd", ctypes.POINTER(IMD)),
        ("memModel", ctypes.c_int), ("frame", ctypes.c_int), ("fbconfig", ctypes.c_int),
        ("fbwidth", ctypes.c_int), ("fbheight", ctypes.c_int), ("fbnf", ctypes.c_int),
        ("contrast", ctypes.c_float), ("nsample", ctypes.c_int), ("nsamplines", ctypes.c_int),
        ("im_nx", ctypes.c_int), ("im_ny", ctypes.c_int),
        ("font", ctypes.c_int), ("textwidth", ctypes.c_int), ("linewidth", ctypes.c_int),
        ("linestyle", ctypes.c_int),
        ("imname", ctypes.c_char_p), ("imtitle", ctypes.c_char_p),
        ("a", ctypes.c_float), ("b", ctypes.c_float), ("c", ctypes.c_float), ("d", ctypes.c_float),
        ("tx", ctypes.c_float), ("ty", ctypes.c_float),
        ("z1", ctypes.c_float), ("z2", ctypes.c_float),
        ("ztrans", ctypes.c_int),
    ]


lib = ctypes.CDLL(os.path.join(os.environ.get("VOK_BUILD", "build"), "libvok.so"))
lib.vok_zscaleImage.argtypes = [ctypes.POINTER(VOK), ctypes.POINTER(ctypes.c_void_p), ctypes.c_int,
                                ctypes.c_int, ctypes.c_int, ctypes.c_double, ctypes.c_double]
lib.vok_zscaleImage.restype = None
lib.vok_computeZscale.argtypes = [ctypes.POINTER(VOK), ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_int, ctypes.POINTER(ctypes.c_float),
                                  ctypes.POINTER(ctypes.c_float)]
lib.vok_computeZscale.restype = None

imd = IMD()
vok = VOK()
vok.imd = ctypes.pointer(imd)
vok.contrast = 0.25
vok.nsample = 600
vok.nsamplines = -1
vok.ztrans = VOK_LINEAR
vok.z1, vok.z2 = 0.0, 255.0

TYPES = [(16, np.int16), (32, np.int32), (-32, np.float32), (-64, np.float64)]


def best_time(fn, before=None):
    """Shortest of REPEAT runs of fn, with before() run untimed ahead of each."""
    best = float("inf")
    for _ in range(REPEAT):
        if before is not None:
            before()
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def mpix(seconds):
    return NPIX / seconds / 1e6


def vok_transfer(pristine, work, bitpix, ztrans):
    ptr = ctypes.c_void_p(work.ctypes.data)

    def refill():
        np.copyto(work, pristine)
        ptr.value = work.ctypes.data
        vok.ztrans = ztrans

    def run():
        lib.vok_zscaleImage(ctypes.byref(vok), ctypes.byref(ptr), SIDE, SIDE, bitpix, Z1, Z2)

    return best_time(run, refill)


def numpy_linear_oneliner(a):
    s = 200.0 / (Z2 - Z1)
    return best_time(lambda: np.clip(np.trunc((a - Z1) * s), 1, 200).astype(np.uint8))


def numpy_linear_best(a, tmp, out):
    s = np.float32(200.0 / (Z2 - Z1))
    z1 = np.float32(Z1)

    def run():
        np.subtract(a, z1, out=tmp, casting="unsafe")
        np.multiply(tmp, s, out=tmp)
        np.trunc(tmp, out=tmp)
        np.clip(tmp, 1, 200, out=tmp)
        np.copyto(out, tmp, casting="unsafe")

    return best_time(run)


def numpy_log_best(a, tmp, out):
    s = np.float32(999.0 / (Z2 - Z1))
    z1 = np.float32(Z1)
    mul = np.float32(66.666664)

    def run():
        np.subtract(a, z1, out=tmp, casting="unsafe")
        np.multiply(tmp, s, out=tmp)
        np.clip(tmp, 1, 1000, out=tmp)
        np.log10(tmp, out=tmp)
        np.multiply(tmp, mul, out=tmp)
        np.trunc(tmp, out=tmp)
        np.clip(tmp, 1, 200, out=tmp)
        np.copyto(out, tmp, casting="unsafe")

    return best_time(run)


def main():
    rng = np.random.default_rng(1)
    sky = rng.normal(1000.0, 300.0, size=(SIDE, SIDE))
    tmp = np.empty((SIDE, SIDE), dtype=np.float32)
    out = np.empty((SIDE, SIDE), dtype=np.uint8)
    print(f"{SIDE}x{SIDE} images, z1={Z1} z2={Z2}; Mpixel/s (best of {REPEAT})")
    print(f"{'type':>6} {'transfer':>8} {'vok':>9} {'np 1-line':>10} {'np best':>9} "
          f"{'x 1-line':>9} {'x best':>7}")
    for bitpix, dtype in TYPES:
        a = sky.astype(dtype)
        work = np.empty_like(a)
        lin = vok_transfer(a, work, bitpix, VOK_LINEAR)
        one = numpy_linear_oneliner(a)
        best = numpy_linear_best(a, tmp, out)
        print(f"{bitpix:>6} {'linear':>8} {mpix(lin):9.0f} {mpix(one):10.0f} {mpix(best):9.0f} "
              f"{one / lin:9.1f} {best / lin:7.1f}")
        lg = vok_transfer(a, work, bitpix, VOK_LOG)
        lbest = numpy_log_best(a, tmp, out)
        print(f"{bitpix:>6} {'log':>8} {mpix(lg):9.0f} {'':>10} {mpix(lbest):9.0f} "
              f"{'':>9} {lbest / lg:7.1f}")

    img = sky.astype(np.float32)
    z1 = ctypes.c_float()
    z2 = ctypes.c_float()
    t_vok = best_time(lambda: lib.vok_computeZscale(ctypes.byref(vok), img.ctypes.data, SIDE, SIDE,
                                                    -32, ctypes.byref(z1), ctypes.byref(z2)))
    try:
        from astropy.visualization import ZScaleInterval
    except ImportError:
        print("zscale: astropy not installed, no comparison")
        return 0
    interval = ZScaleInterval()
    limits = interval.get_limits(img)
    t_astropy = best_time(lambda: interval.get_limits(img))
    print(f"zscale float32: vok {t_vok * 1e6:.0f} us (z1={z1.value:g} z2={z2.value:g}), "
          f"astropy {t_astropy * 1e6:.0f} us ({limits[0]:g}, {limits[1]:g}), "
          f"ratio {t_astropy / t_vok:.0f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
