"""Overlay wrappers: markers drawn on a real server from Python, polygon
vertices from numpy int32 arrays, and the argument checks."""

import ctypes

import numpy as np
import pytest

import vok

libc = ctypes.CDLL(None)
libc.free.argtypes = [ctypes.c_void_p]


def int_p(a):
    """The `_int_p` pointer string of a C-contiguous int32 array."""
    assert a.dtype == np.int32 and a.flags["C_CONTIGUOUS"]
    return "_%x_int_p" % a.ctypes.data


def frame_pixels(h, nx=512, ny=512):
    pix = ctypes.c_void_p()
    assert vok.xvok_readSubRaster(h, 0, 1, nx, ny, "_%x_uchar_pp" % ctypes.addressof(pix)) == 0
    data = np.frombuffer(ctypes.string_at(pix.value, nx * ny), np.uint8).copy()
    libc.free(pix.value)
    return data


@pytest.fixture
def shown(handle):
    """The handle with a 512 x 512 ramp in frame 1."""
    img = (np.arange(512 * 512) % 199 + 1).astype(np.uint8).reshape(512, 512)
    assert vok.xvok_displayPix(handle, img.copy(), 512, 512, 8, 1, vok.FB_AUTO, 0) == 0
    return handle


MARKERS = {
    "vok_markLine": lambda h: vok.vok_markLine(h, 10, 20, 200, 90, vok.C_RED),
    "vok_markBox": lambda h: vok.vok_markBox(h, 10, 20, 200, 90, 0, vok.C_RED),
    "vok_markCircle": lambda h: vok.vok_markCircle(h, 100, 100, 30, 1, vok.C_RED),
    "vok_markCircAnnuli": lambda h: vok.vok_markCircAnnuli(h, 100, 100, 10, 2, 5, vok.C_RED),
    "vok_markEllipse": lambda h: vok.vok_markEllipse(h, 100, 100, 40, 10, 33.5, 0, vok.C_RED),
    "vok_markEllipAnnuli": lambda h: vok.vok_markEllipAnnuli(h, 100, 100, 40, 10, -12.0, 1, 4, vok.C_RED),
}


@pytest.mark.parametrize("name", MARKERS)
def test_marker_drawn_and_cleared(shown, name):
    before = frame_pixels(shown)
    vok.vok_setLineStyle(shown, vok.L_DASHED)
    vok.vok_setLineWidth(shown, 2)
    assert MARKERS[name](shown) == 0
    assert (frame_pixels(shown) != before).any()
    assert vok.vok_clearOverlay(shown) == 0
    assert (frame_pixels(shown) == before).all()


def test_polygon_from_numpy(shown):
    before = frame_pixels(shown)
    xs = np.array([50, 150, 100], np.int32)
    ys = np.array([50, 60, 140], np.int32)
    assert vok.vok_markPolygon(shown, int_p(xs), int_p(ys), 3, 1, vok.C_GREEN) == 0
    assert frame_pixels(shown)[(100 - 1) * 512 + 100] == vok.C_GREEN    # inside: filled
    assert vok.vok_deleteMark(shown, 150, 60) == 0
    assert (frame_pixels(shown) == before).all()
    assert vok.vok_markPolyline(shown, int_p(xs), int_p(ys), 3, vok.C_BLUE) == 0
    assert vok.vok_redrawOverlay(shown) == 0
    assert frame_pixels(shown)[(60 - 1) * 512 + 150] == vok.C_BLUE
    assert vok.vok_clearOverlay(shown) == 0
    assert (frame_pixels(shown) == before).all()
    # No vertices: refused, nothing drawn.
    assert vok.vok_markPolygon(shown, int_p(xs), int_p(ys), 0, 0, vok.C_GREEN) == 1
    assert vok.vok_markPolyline(shown, "NULL", int_p(ys), 3, vok.C_GREEN) == 1


def test_polygon_argument_positions(shown):
    xs = np.array([1, 2], np.int32)
    with pytest.raises(TypeError, match=r"^Type error in argument 2 of vok_markPolygon\. Expected _int_p\.$"):
        vok.vok_markPolygon(shown, "_10_float_p", int_p(xs), 2, 0, 1)
    with pytest.raises(TypeError, match=r"^Type error in argument 3 of vok_markPolyline\. Expected _int_p\.$"):
        vok.vok_markPolyline(shown, int_p(xs), "junk", 2, 1)
    # The handle is examined first.
    with pytest.raises(TypeError, match="argument 1 of vok_markPolygon"):
        vok.vok_markPolygon("junk", "junk", "junk", 2, 0, 1)


def test_closed_handle_and_formats(server):
    h = vok.vok_open(server.spec)
    vok.vok_close(h)
    with pytest.raises(ValueError):
        vok.vok_markCircle(h, 1, 1, 1, 0, 1)
    with pytest.raises(ValueError):
        vok.vok_clearOverlay("NULL")
    with pytest.raises(TypeError):
        vok.vok_markEllipse(h, 1, 1, 1, 1, "angle", 0, 1)


def test_display_list_calls_and_map_frame(shown):
    for call in (lambda: vok.vok_beginDList(1), lambda: vok.vok_drawDList(1),
                 lambda: vok.vok_clearDList(1), lambda: vok.vok_endDList(1, 2)):
        assert call() is None
    assert vok.vok_mapFrame(shown, 3) == 0
    assert vok.vok_markCircle(shown, 20, 20, 5, 0, vok.C_RED) == 0
    assert vok.vok_deleteMark(shown, 20, 20) == 0
    assert vok.vok_freeDisplayList(shown, "NULL") == 0
