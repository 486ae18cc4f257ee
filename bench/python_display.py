"""The Pythonic interface against the C-style calls a user makes today, in
the same run, on one vok-server with a 2048x2048 frame buffer:

- Display.show of a 4096x4096 float32 array with zscale (the caller's
  array left untouched) against xvok_displayPix converting the same data
  in place;
- Display.read_frame of the 2048x2048 frame against xvok_readFrameBuffer
  plus the ctypes copy into an ndarray and the free.
"""

import ctypes
import os
import sys
import tempfile
import time

import numpy as np

import vok

libc = ctypes.CDLL(None)
libc.free.argtypes = [ctypes.c_void_p]


def timed(fn, prepare=None, repeat=9):
    """Shortest wall time of fn over `repeat` runs (the least disturbed by
    the rest of the machine); prepare runs untimed before each."""
    times = []
    for _ in range(repeat):
        if prepare:
            prepare()
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def read_frame_ctypes(h):
    pix, nx, ny = ctypes.c_void_p(), ctypes.c_int(), ctypes.c_int()
    status = vok.xvok_readFrameBuffer(h, "_%x_uchar_pp" % ctypes.addressof(pix),
                                      "_%x_int_p" % ctypes.addressof(nx), "_%x_int_p" % ctypes.addressof(ny))
    assert status == 0
    image = np.ctypeslib.as_array(ctypes.cast(pix, ctypes.POINTER(ctypes.c_ubyte)),
                                  (ny.value, nx.value)).copy()
    libc.free(pix)
    return image


def compare_show(d, side):
    data = np.random.default_rng(1).normal(1000, 50, (side, side)).astype(np.float32)
    mine, work = np.empty_like(data), np.empty_like(data)
    h = d.handle
    # Both inputs are copied from the same data before each run, so both
    # start with the same part of them in the cache; the in-place call
    # needs the fresh copy anyway.
    refresh_mine = lambda: np.copyto(mine, data)  # noqa: E731
    refresh_work = lambda: np.copyto(work, data)  # noqa: E731
    # Interleaved so that both see the same machine state.
    t_show, t_inplace = [], []
    for _ in range(5):
        t_show.append(timed(lambda: d.show(mine), prepare=refresh_mine, repeat=5))
        t_inplace.append(timed(lambda: vok.xvok_displayPix(h, work, side, side, -32, 1, vok.FB_AUTO, 1),
                               prepare=refresh_work, repeat=5))
    np.testing.assert_array_equal(mine, data)  # show left its input alone
    return min(t_show), min(t_inplace)


def main():
    tmp = tempfile.mkdtemp(prefix="vokbench-")
    dornrc = os.path.join(tmp, "dornrc")
    with open(dornrc, "w") as f:
        f.write("1 2 2048 2048\n")
    os.environ["DORNRC"] = dornrc
    with vok.Server(dornrc=dornrc) as server, vok.Display(server) as d:
        # 4096x4096 is cropped to the 2048x2048 frame buffer (show then
        # scales only the part shown); 2048x2048 fills it exactly.
        for side in (4096, 2048):
            show, inplace = compare_show(d, side)
            print(f"Display.show {side}x{side} float32, zscale          {show * 1e3:8.2f} ms")
            print(f"xvok_displayPix in place, same data             {inplace * 1e3:8.2f} ms")
            print(f"show / in place ({side}) = {show / inplace:.3f} (goal <= 1.15)")

        assert d.read_frame().shape == (2048, 2048)
        t_read, t_ctypes = [], []
        for _ in range(5):
            t_read.append(timed(d.read_frame, repeat=9))
            t_ctypes.append(timed(lambda: read_frame_ctypes(d.handle), repeat=9))
        read, copy = min(t_read), min(t_ctypes)
        print(f"Display.read_frame 2048x2048                    {read * 1e3:8.2f} ms")
        print(f"xvok_readFrameBuffer + ctypes copy              {copy * 1e3:8.2f} ms")
        print(f"read_frame / ctypes = {read / copy:.3f} (goal <= 1.10)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
