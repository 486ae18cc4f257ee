"""Array wrappers: numpy buffers passed in place, checked before the library
sees them; read-back through output pointer strings made with ctypes."""

import ctypes

import numpy as np
import pytest

import vok

libc = ctypes.CDLL(None)
libc.free.argtypes = [ctypes.c_void_p]


def ramp(dtype=np.int16):
    """10 x 10 pixels, pixel (x, y) = 10 y + x."""
    return (10 * np.arange(10)[:, None] + np.arange(10)[None, :]).astype(dtype)


class Outputs:
    """A buffer pointer and two ints a read-back fills, as pointer strings."""

    def __init__(self):
        self.pix = ctypes.c_void_p(0)
        self.nx = ctypes.c_int(0)
        self.ny = ctypes.c_int(0)
        self.strings = ("_%x_uchar_pp" % ctypes.addressof(self.pix),
                        "_%x_int_p" % ctypes.addressof(self.nx),
                        "_%x_int_p" % ctypes.addressof(self.ny))

    def take(self, nx, ny):
        data = np.frombuffer(ctypes.string_at(self.pix.value, nx * ny), np.uint8).reshape(ny, nx)
        libc.free(self.pix.value)
        self.pix.value = None
        return data


# Each array wrapper with a valid call for a 10 x 10 16-bit image, where
# `a` stands for the array argument.
ARRAY_CALLS = {
    "xvok_displayPix": lambda h, a: vok.xvok_displayPix(h, a, 10, 10, 16, 1, vok.FB_AUTO, 1),
    "xvok_computeZscale": lambda h, a: vok.xvok_computeZscale(h, a, 10, 10, 16),
    "xvok_zscaleImage": lambda h, a: vok.xvok_zscaleImage(h, a, 10, 10, 16, 0.0, 200.0),
    "xvok_writeSubRaster": lambda h, a: vok.xvok_writeSubRaster(h, 0, 0, 10, 10, a),
}


@pytest.mark.parametrize("name", ARRAY_CALLS)
def test_array_checks(handle, name):
    call = ARRAY_CALLS[name]

    class Sub(np.ndarray):
        pass

    for bad in [ramp().tolist(), ramp().view(Sub), b"\0" * 200]:
        with pytest.raises(TypeError) as e:
            call(handle, bad)
        assert str(e.value) == "not a Numeric array"
    wide = np.zeros((10, 20), np.int16)
    with pytest.raises(TypeError) as e:
        call(handle, wide[:, ::2])
    assert str(e.value) == "not a contiguous Numeric Array"
    assert call(handle, wide[:, ::2].copy()) in (None, 0) or name == "xvok_computeZscale"


@pytest.mark.parametrize("name", ARRAY_CALLS)
def test_array_too_small_is_refused(handle, name):
    small = np.zeros(99, np.int16 if name != "xvok_writeSubRaster" else np.uint8)
    if name == "xvok_writeSubRaster":
        small = np.zeros(99, np.uint8)
    with pytest.raises(TypeError, match=f"argument . of {name}: array of .* is smaller"):
        ARRAY_CALLS[name](handle, small)


@pytest.mark.parametrize("call,message", [
    (lambda h, a: vok.xvok_displayPix(h, a, -10, 10, 8, 1, 1, 0), "negative image size -10x10"),
    (lambda h, a: vok.xvok_computeZscale(h, a, 10, -1, 16), "negative image size 10x-1"),
    (lambda h, a: vok.xvok_writeSubRaster(h, 0, 0, -1, -1, a), "negative image size -1x-1"),
    # sizes whose byte count overflows
    (lambda h, a: vok.xvok_computeZscale(h, a, 2**31 - 1, 2**31 - 1, -64), "is smaller"),
    (lambda h, a: vok.xvok_zscaleImage(h, a, 2**31 - 1, 2**31 - 1, 16, 0, 1), "is smaller"),
    # an unknown pixel code is held to the widest element
    (lambda h, a: vok.xvok_computeZscale(h, a, 10, 10, 12), "is smaller"),
    # 64 is no type of the library's (FITS 64-bit integers arrive as doubles)
    (lambda h, a: vok.xvok_computeZscale(h, a, 10, 10, 64), "is smaller"),
])
def test_bad_sizes_are_refused(handle, call, message):
    with pytest.raises(TypeError, match=message):
        call(handle, np.zeros(100, np.int32))


def test_read_only_array_refused_only_where_written(handle):
    a = ramp()
    a.flags.writeable = False
    for call in (ARRAY_CALLS["xvok_zscaleImage"], ARRAY_CALLS["xvok_displayPix"]):
        with pytest.raises(TypeError, match="array is read-only"):
            call(handle, a)
    assert (a == ramp()).all()
    assert vok.xvok_computeZscale(handle, a, 10, 10, 16) == (0.0, 88.0)
    raster = np.ones(100, np.uint8)
    raster.flags.writeable = False
    assert vok.xvok_displayPix(handle, raster, 10, 10, 8, 1, vok.FB_AUTO, 0) == 0


def test_compute_zscale(handle):
    z = vok.xvok_computeZscale(handle, ramp(), 10, 10, 16)
    assert z == (0.0, 88.0) and all(type(v) is float for v in z)
    assert vok.xvok_computeZscale(handle, ramp(np.float64), 10, 10, -64) == (0.0, 88.0)


def test_zscale_image_converts_in_place(handle):
    vok.vok_setZTrans(handle, vok.VOK_LINEAR)
    a = np.arange(100, dtype=np.int16) + 1000
    a[37] = 100
    before = a.tobytes()
    assert vok.xvok_zscaleImage(handle, a, 10, 10, 16, 0.0, 200.0) is None
    after = a.view(np.uint8)
    assert after[37] == 100
    assert after[:100].min() >= 1 and after[:100].max() <= 200
    assert after[100:200].tobytes() == before[100:200]
    assert a.dtype == np.int16 and a.shape == (100,)
    assert vok.vok_getZScale(handle) == (0.0, 200.0)


def test_display_pix_scales_only_when_asked(handle):
    raw = ramp()
    a = raw.copy()
    assert vok.xvok_displayPix(handle, a, 10, 10, 16, 1, vok.FB_AUTO, 0) == 0
    assert (a == raw).all()
    assert vok.xvok_displayPix(handle, a, 10, 10, 16, 1, vok.FB_AUTO, 1) == 0
    shown = np.frombuffer(a.tobytes(), np.uint8)
    assert shown[:100].min() >= 1 and shown[:100].max() <= 200
    assert shown[100:].tobytes() == raw.tobytes()[100:]


def test_displayed_array_reads_back_equal(handle):
    img = (np.arange(32 * 64) % 199 + 1).astype(np.uint8).reshape(32, 64)
    assert vok.xvok_displayPix(handle, img, 64, 32, 8, 2, vok.FB_AUTO, 0) == 0
    out = Outputs()
    assert vok.xvok_readImage(handle, *out.strings) == 0
    assert (out.nx.value, out.ny.value) == (64, 32)
    assert (out.take(64, 32) == img).all()

    out = Outputs()
    assert vok.xvok_readFrameBuffer(handle, *out.strings) == 0
    fb = out.take(out.nx.value, out.ny.value)
    assert fb.shape == (512, 512)

    patch = np.full(4 * 3, 7, np.uint8)
    assert vok.xvok_writeSubRaster(handle, 5, 6, 4, 3, patch) == 0
    sub = ctypes.c_void_p(0)
    assert vok.xvok_readSubRaster(handle, 5, 6, 4, 3, "_%x_uchar_pp" % ctypes.addressof(sub)) == 0
    got = np.frombuffer(ctypes.string_at(sub.value, 12), np.uint8)
    libc.free(sub.value)
    assert (got == 7).all()


READ_BACKS = [
    ("xvok_readImage", lambda h, p, x, y: vok.xvok_readImage(h, p, x, y), [2, 3, 4]),
    ("xvok_readFrameBuffer", lambda h, p, x, y: vok.xvok_readFrameBuffer(h, p, x, y), [2, 3, 4]),
    ("xvok_readSubRaster", lambda h, p, x, y: vok.xvok_readSubRaster(h, 0, 0, 2, 2, p), [6]),
]


@pytest.mark.parametrize("name,call,positions", READ_BACKS)
def test_read_back_output_pointers(handle, name, call, positions):
    out = Outputs()
    types = {2: "_uchar_pp", 3: "_int_p", 4: "_int_p", 6: "_uchar_pp"}
    for i, pos in enumerate(positions):
        args = list(out.strings)
        args[i] = "NULL"
        with pytest.raises(ValueError, match=f"argument {pos} of {name}: NULL {types[pos]}"):
            call(handle, *args)
        args[i] = "_%x_float_p" % ctypes.addressof(out.nx)
        with pytest.raises(TypeError) as e:
            call(handle, *args)
        assert str(e.value) == f"Type error in argument {pos} of {name}. Expected {types[pos]}."
    assert out.pix.value is None
