"""Text, point and coordinate-file wrappers on a real server, the local
text renderer on a numpy raster, and their argument checks."""

import ctypes

import numpy as np
import pytest

import vok

libc = ctypes.CDLL(None)
libc.free.argtypes = [ctypes.c_void_p]


def frame_pixels(h, nx=512, ny=512):
    pix = ctypes.c_void_p()
    assert vok.xvok_readSubRaster(h, 0, 1, nx, ny, "_%x_uchar_pp" % ctypes.addressof(pix)) == 0
    data = np.frombuffer(ctypes.string_at(pix.value, nx * ny), np.uint8).copy()
    libc.free(pix.value)
    return data


@pytest.fixture
def shown(handle):
    """The handle with a flat 512 x 512 image in frame 1."""
    img = np.full((512, 512), 7, np.uint8)
    assert vok.xvok_displayPix(handle, img, 512, 512, 8, 1, vok.FB_AUTO, 0) == 0
    return handle


MARKERS = {
    "vok_markText": lambda h, f: vok.vok_markText(h, 100, 100, "H\\fU\\fGa\\fP x", 2.0, 30.0, vok.C_RED),
    "vok_markPoint": lambda h, f: vok.vok_markPoint(h, 100, 100, 12, 7, vok.M_CIRCLE | vok.M_PLUS, vok.C_RED),
    "vok_markPointLabel": lambda h, f: vok.vok_markPointLabel(h, 100, 100, "M31", 5, vok.M_BOX, vok.C_RED),
    "vok_markCoordsFile": lambda h, f: vok.vok_markCoordsFile(h, f, vok.M_STAR, 9, vok.C_RED, 1),
}


@pytest.mark.parametrize("name", MARKERS)
def test_marker_drawn_and_cleared(shown, name, tmp_path):
    coords = tmp_path / "stars.txt"
    coords.write_text("100 100\n200.4 150.6\n")
    before = frame_pixels(shown)
    vok.vok_setFont(shown, vok.F_TIMES)
    vok.vok_setTextWidth(shown, 2)
    assert MARKERS[name](shown, str(coords)) == 0
    assert (frame_pixels(shown) == vok.C_RED).sum() > 10
    assert vok.vok_clearOverlay(shown) == 0
    assert (frame_pixels(shown) == before).all()


def test_coords_file_messages(shown, tmp_path, capfd):
    missing = str(tmp_path / "none.txt")
    assert vok.vok_markCoordsFile(shown, missing, vok.M_BOX, 3, vok.C_RED, 0) == 1
    assert capfd.readouterr().err == "'%s': coord file doesn't exist, ignoring.\n" % missing
    assert vok.vok_markCoordsFile(shown, str(tmp_path), vok.M_BOX, 3, vok.C_RED, 0) == 1
    assert capfd.readouterr().err == "cannot open coord file '%s'.\n" % tmp_path


def test_font_settings(shown, capfd):
    assert vok.vok_setFont(shown, 9) is None
    assert capfd.readouterr().err == "Invalid font specification.\n"
    assert vok.vok_setTextWidth(shown, 0) is None


def test_do_text_marker_on_a_numpy_raster():
    ras = np.zeros((30, 60), np.uint8)
    p = "_%x_uchar_p" % ras.ctypes.data
    assert vok.vok_doTextMarker(2, 5, "AB", 1.0, 0.0, vok.C_WHITE, 1, vok.F_FUTURA, p, 0, 0, 60, 30) == 0
    assert (ras == vok.C_WHITE).sum() > 10
    with pytest.raises(TypeError, match=r"^Type error in argument 9 of vok_doTextMarker\. Expected _uchar_p\.$"):
        vok.vok_doTextMarker(2, 5, "AB", 1.0, 0.0, 1, 1, 0, "_10_int_p", 0, 0, 60, 30)


def test_handle_checked_first(server):
    h = vok.vok_open(server.spec)
    vok.vok_close(h)
    with pytest.raises(ValueError):
        vok.vok_markPoint(h, 1, 1, 1, 3, vok.M_BOX, 1)
    with pytest.raises(TypeError, match="argument 1 of vok_markText"):
        vok.vok_markText("junk", 1, 1, "a", 1.0, 0.0, 1)
    with pytest.raises(TypeError):
        vok.vok_markPointLabel(h, 1, 1, None, 3, 1, 1)
