"""The Pythonic interface against a real vok-server started by vok.Server:
show and read back, the helpers, the readers, cursor, frames and the
exceptions."""

import threading
import time

import numpy as np
import pytest

import vok


@pytest.fixture
def vserver():
    with vok.Server() as s:
        yield s


@pytest.fixture
def display(vserver):
    with vok.Display(vserver) as d:
        yield d


def values(dtype, ny=40, nx=60):
    """Pixels 0..99 (0/1 for bool) in a pattern that differs by row and column."""
    v = (np.arange(ny)[:, None] * 7 + np.arange(nx)[None, :] * 3) % 100
    return (v % 2).astype(bool) if dtype is bool else v.astype(dtype)


def shown_in_place(handle, pixels, bitpix, zscale):
    """What the C interface shows for pixels converted in place."""
    copy = np.ascontiguousarray(pixels).copy()
    ny, nx = copy.shape
    assert vok.xvok_displayPix(handle, copy, nx, ny, bitpix, 1, vok.FB_AUTO, zscale) == 0
    return copy.reshape(-1)[: nx * ny].view(np.uint8)


ALL_DTYPES = [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64,
              np.float16, np.float32, np.float64, bool]


@pytest.mark.parametrize("dtype", ALL_DTYPES, ids=lambda t: np.dtype(t).name)
def test_show_and_read_back_every_dtype(display, dtype):
    # Linear 0..100 onto 1..200: a pixel v shows as 2v, at least 1.
    data = values(dtype)
    before = data.copy()
    shown = display.show(data, zscale=(0, 100))
    assert shown == vok.Shown(1, 1, 0.0, 100.0, (60, 40))
    expected = np.clip(2 * values(dtype).astype(np.int64), 1, 200).astype(np.uint8)
    np.testing.assert_array_equal(display.read_image(), expected)
    np.testing.assert_array_equal(data, before)


@pytest.mark.parametrize("dtype,bitpix", [(np.int16, 16), (np.int32, 32), (np.float32, -32), (np.float64, -64)])
@pytest.mark.parametrize("transform,ztrans", [("linear", vok.VOK_LINEAR), ("log", vok.VOK_LOG)])
def test_show_with_zscale_matches_the_in_place_display(display, dtype, bitpix, transform, ztrans):
    rng = np.random.default_rng(7)
    data = rng.normal(1000, 80, (300, 200)).astype(dtype)
    data[5, 5] = 30000  # a hot pixel zscale must ignore
    shown = display.show(data, transform=transform)
    ours = display.read_image()
    vok.vok_setZTrans(display.handle, ztrans)
    z1, z2 = vok.xvok_computeZscale(display.handle, data, 200, 300, bitpix)
    shown_in_place(display.handle, data, bitpix, 1)
    np.testing.assert_array_equal(ours, display.read_image())
    assert (shown.z1, shown.z2) == pytest.approx((z1, z2))
    # The WCS text carries the range to six digits.
    assert (display.wcs.z1, display.wcs.z2) == pytest.approx((z1, z2), rel=1e-5)


@pytest.mark.parametrize("ny,nx", [(400, 600), (700, 513), (515, 514), (1030, 1100), (512, 512), (3, 2000)])
@pytest.mark.parametrize("zscale", [True, (900.0, 1100.0), False])
def test_images_larger_than_the_frame_buffer_show_as_in_place(display, ny, nx, zscale):
    # Only the part the frame buffer shows is scaled; the frame and its WCS
    # must be those of the in-place display of the whole image.
    data = np.random.default_rng(nx).normal(1000, 60, (ny, nx)).astype(np.float32)
    shown = display.show(data, zscale=zscale)
    frame, wcs = display.read_frame(), display.wcs
    if zscale is False:
        vok.vok_setZTrans(display.handle, vok.VOK_UNITARY)
        vok.vok_setZScale(display.handle, vok.INDEF, vok.INDEF)
        copy = data.copy()
        vok.xvok_zscaleImage(display.handle, copy, nx, ny, -32, vok.INDEF, vok.INDEF)
        assert vok.xvok_displayPix(display.handle, copy, nx, ny, 8, 1, vok.FB_AUTO, 0) == 0
    elif zscale is True:
        shown_in_place(display.handle, data, -32, 1)
    else:
        copy = data.copy()
        vok.xvok_zscaleImage(display.handle, copy, nx, ny, -32, *zscale)
        assert vok.xvok_displayPix(display.handle, copy, nx, ny, 8, 1, vok.FB_AUTO, 0) == 0
    np.testing.assert_array_equal(frame, display.read_frame())
    assert wcs == display.wcs
    assert shown.size == (nx, ny)


def test_strided_fortran_and_byte_swapped_input_equal_their_contiguous_copy(display):
    base = np.random.default_rng(3).normal(500, 40, (120, 90)).astype(np.float32)
    views = {
        "strided": base[::2, ::3],
        "fortran": np.asfortranarray(base),
        "transposed": base.T,
        "big-endian": base.astype(">f4"),
        "big-endian int": base.astype(">i4"),
        "read-only": np.frombuffer(base.tobytes(), np.float32).reshape(base.shape),
    }
    for name, view in views.items():
        before = view.copy()
        display.show(np.ascontiguousarray(view, dtype=view.dtype.newbyteorder("=")))
        expected = display.read_image()
        display.show(view)
        np.testing.assert_array_equal(display.read_image(), expected, err_msg=name)
        np.testing.assert_array_equal(view, before, err_msg=name)


def test_zscale_off_shows_low_bytes(display):
    data = np.array([[0, 255, 256, 300], [-1, 7, 65535, 1000]], dtype=np.int32)
    shown = display.show(data, zscale=False)
    np.testing.assert_array_equal(display.read_image(), (data & 0xFF).astype(np.uint8))
    assert (shown.z1, shown.z2) == (0.0, 255.0)


# ------------------------------------------------------------ helpers

def test_zscale_of_the_ramp():
    ramp = (10 * np.arange(10)[:, None] + np.arange(10)[None, :]).astype(np.int16)
    assert vok.zscale(ramp) == (0.0, 88.0)
    assert vok.zscale(ramp.astype(np.float64)) == (0.0, 88.0)


@pytest.mark.parametrize("dtype,bitpix", [(np.int16, 16), (np.int32, 32), (np.float32, -32), (np.float64, -64)])
@pytest.mark.parametrize("transform,ztrans", [("linear", vok.VOK_LINEAR), ("log", vok.VOK_LOG),
                                              ("unitary", vok.VOK_UNITARY)])
def test_scale_equals_the_in_place_conversion(handle, dtype, bitpix, transform, ztrans):
    # Odd size: the last chunk of the scaler is a partial one.
    data = np.random.default_rng(5).normal(100, 300, (171, 203)).astype(dtype)
    data.flat[::97] = -5000
    before = data.copy()
    out = vok.scale(data, -200.5, 700.25, transform)
    assert out.dtype == np.uint8 and out.shape == data.shape
    np.testing.assert_array_equal(data, before)
    vok.vok_setZTrans(handle, ztrans)
    copy = data.copy()
    vok.xvok_zscaleImage(handle, copy, 203, 171, bitpix, -200.5, 700.25)
    np.testing.assert_array_equal(out.reshape(-1), copy.reshape(-1).view(np.uint8)[: data.size])


def test_scale_keeps_nan_at_the_lowest_value():
    data = np.array([[np.nan, 0.0, 50.0, 100.0]], np.float32)
    assert vok.scale(data, 0, 100).tolist() == [[1, 1, 100, 200]]
    assert vok.zscale(np.where(np.eye(40) > 0, np.nan, 3.0)) == pytest.approx((3.0, 3.0))


FITS_CASES = [
    ("uint8", np.uint8, {}),
    ("int16", np.int16, {}),
    ("int32", np.int32, {}),
    ("float32", np.float32, {}),
    ("float64", np.float64, {}),
    ("uint16 as BZERO", np.uint16, {}),
    ("int8 as BZERO", np.int8, {}),
    ("BSCALE", np.int16, {"BSCALE": 0.5, "BZERO": 10.0}),
]


@pytest.mark.parametrize("name,dtype,keys", FITS_CASES, ids=[c[0] for c in FITS_CASES])
def test_read_fits_matches_astropy(tmp_path, name, dtype, keys):
    fits = pytest.importorskip("astropy.io.fits")
    data = values(dtype, 30, 20)
    hdu = fits.PrimaryHDU(data)
    hdu.header["OBJECT"] = "M51 " + name
    for k, v in keys.items():
        hdu.header[k] = v
    path = tmp_path / "image.fits"
    hdu.writeto(path)
    image = vok.read_fits(path)
    expected = fits.getdata(path)
    np.testing.assert_array_equal(image.data, expected)
    assert image.data.dtype == expected.dtype.newbyteorder("=")
    assert image.title == "M51 " + name


@pytest.mark.parametrize("content,message", [
    (b"not a fits file at all" * 200, "not a simple FITS file"),
    (None, "not a simple FITS file"),  # no file
])
def test_reader_errors_raise_vokerror_with_the_message(tmp_path, capfd, content, message):
    path = tmp_path / "bad.fits"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(vok.VokError, match=message) as e:
        vok.read_fits(path)
    assert isinstance(e.value, OSError)
    with pytest.raises(vok.VokError):
        vok.read_talo(path)


def test_truncated_fits_message_is_captured(tmp_path, capfd):
    fits = pytest.importorskip("astropy.io.fits")
    path = tmp_path / "short.fits"
    fits.PrimaryHDU(np.zeros((100, 100), np.float32)).writeto(path)
    path.write_bytes(path.read_bytes()[:2880 + 1000])
    capfd.readouterr()
    with pytest.raises(vok.VokError, match="Unexpected eof"):
        vok.read_fits(path)
    assert capfd.readouterr().err == ""


# ------------------------------------------------------------ files and astropy

def test_show_fits_path_hdu_and_ccddata(display, vserver, tmp_path):
    fits = pytest.importorskip("astropy.io.fits")
    nddata = pytest.importorskip("astropy.nddata")
    data = np.random.default_rng(11).normal(200, 20, (64, 80)).astype(np.float32)
    hdu = fits.PrimaryHDU(data)
    hdu.header["OBJECT"] = "NGC 1300"
    path = tmp_path / "ngc1300.fits"
    hdu.writeto(path)

    display.show(data)
    expected = display.read_image()
    for source in [str(path), path, hdu, fits.open(path)[0],
                   nddata.CCDData(data, unit="adu"), nddata.NDData(data)]:
        display.clear()
        display.show(source)
        np.testing.assert_array_equal(display.read_image(), expected, err_msg=repr(type(source)))
    display.show(path)
    assert vserver.frames()[0].name == "ngc1300.fits - NGC 1300"
    # The library reads name and title back up to their first blanks.
    assert (display.wcs.name, display.wcs.title) == ("ngc1300.fits", "NGC")
    display.show(hdu, name="given", title="also given")
    assert vserver.frames()[0].name == "given - also given"


# ------------------------------------------------------------ readback, frames, cursor

def test_regions_frames_and_clear(display, vserver):
    display.show(values(np.int16, 100, 100), zscale=(0, 100))
    image = display.read_image()
    np.testing.assert_array_equal(display.read_region(10, 20, 30, 5), image[20:25, 10:40])
    patch = np.arange(12, dtype=np.uint8).reshape(3, 4) + 202
    display.write_region(4, 6, patch)
    np.testing.assert_array_equal(display.read_region(4, 6, 4, 3), patch)
    frame = display.read_frame()
    assert frame.shape == (512, 512)
    # The image sits centred, row 0 at the bottom of the frame buffer too.
    np.testing.assert_array_equal(frame[206:306, 206:306], display.read_image())

    display.show(values(np.int16), 3)
    assert display.frame == 3
    assert [f.frame for f in vserver.frames()] == [1, 3]
    display.frame = 1
    assert display.frame == 1
    display.clear(3)
    assert not display.read_frame().any()


def test_to_rgb_is_the_servers_snapshot(display, vserver, tmp_path):
    pil = pytest.importorskip("PIL.Image")
    display.show(values(np.float32, 50, 70), zscale=(0, 100))
    display.write_region(0, 0, np.full((5, 5), vok.C_RED, np.uint8))
    png = vserver.snapshot(1, tmp_path / "f1.png")
    snapshot = np.asarray(pil.open(png).convert("RGB"))
    np.testing.assert_array_equal(display.to_rgb(), snapshot)
    np.testing.assert_array_equal(display.to_rgb(frame=1), snapshot)
    import io
    np.testing.assert_array_equal(np.asarray(pil.open(io.BytesIO(display._repr_png_()))), snapshot)


def test_cursor_waits_for_a_key_sent_while_another_thread_runs(display, vserver):
    display.show(values(np.int16), 2)
    got = {}
    reader = threading.Thread(target=lambda: got.update(c=display.cursor()))
    reader.start()
    ticks = 0
    deadline = time.monotonic() + 0.3
    while time.monotonic() < deadline:  # this thread runs while the other waits
        ticks += 1
    assert reader.is_alive()
    vserver.key(100, 200, "q", frame=2)
    reader.join(10)
    assert not reader.is_alive() and ticks > 0
    c = got["c"]
    assert (c.key, c.frame, c.wcs) == ("q", 2, 201)
    assert display.cursor(wait=False).key == "q"


def test_set_cursor_moves_it(display):
    display.show(values(np.int16))
    display.set_cursor(40, 50)
    c = display.cursor(wait=False)
    assert (c.x, c.y) != (0.0, 0.0)


# ------------------------------------------------------------ errors

BAD_SHOWS = [
    ("3-D", np.zeros((2, 3, 4)), {}, ValueError),
    ("1-D", np.zeros(10), {}, ValueError),
    ("empty", np.zeros((0, 5)), {}, ValueError),
    ("complex", np.zeros((4, 4), complex), {}, TypeError),
    ("object", np.empty((4, 4), object), {}, TypeError),
    ("strings", np.full((4, 4), "a"), {}, TypeError),
    ("NaN only", np.full((30, 30), np.nan, np.float32), {}, ValueError),
    ("z1 = z2", np.ones((4, 4)), {"zscale": (3, 3)}, ValueError),
    ("range not a pair", np.ones((4, 4)), {"zscale": (1, 2, 3)}, TypeError),
    ("frame 0", np.ones((4, 4)), {"frame": 0}, ValueError),
    ("frame 17", np.ones((4, 4)), {"frame": 17}, ValueError),
    ("frame as text", np.ones((4, 4)), {"frame": "1"}, TypeError),
    ("frame as float", np.ones((4, 4)), {"frame": 1.0}, TypeError),
    ("fbconfig 129", np.ones((4, 4)), {"fbconfig": 129}, ValueError),
    ("fbconfig name", np.ones((4, 4)), {"fbconfig": "big"}, ValueError),
    ("transform", np.ones((4, 4)), {"transform": "sqrt"}, ValueError),
    ("a dict", {"a": 1}, {}, TypeError),
    ("missing file", "/nonexistent/image.fits", {}, vok.VokError),
]


@pytest.mark.parametrize("name,data,kwargs,error", BAD_SHOWS, ids=[c[0] for c in BAD_SHOWS])
def test_bad_show_raises_before_anything_is_sent(display, vserver, name, data, kwargs, error):
    with pytest.raises(error):
        display.show(data, **kwargs)
    assert vserver.frames() == []


def test_bad_arguments_elsewhere(display):
    cases = [
        (lambda: display.read_region(0, 0, 0, 5), ValueError),
        (lambda: display.write_region(0, 0, np.full((2, 2), 256)), ValueError),
        (lambda: display.write_region(0, 0, np.zeros(4, np.uint8)), ValueError),
        (lambda: display.write_region(0, 0, np.zeros((2, 2))), TypeError),
        (lambda: display.clear(frame=99), ValueError),
        (lambda: setattr(display, "frame", 0), ValueError),
        (lambda: vok.scale(np.ones((3, 3)), 1, 1), ValueError),
        (lambda: vok.scale(np.ones((3, 3)), 0, 1, "cubic"), ValueError),
        (lambda: vok.zscale(np.ones(5)), ValueError),
        (lambda: vok.Display(42), TypeError),
    ]
    for call, error in cases:
        with pytest.raises(error):
            call()


def test_nothing_listening_raises_connection_error_naming_the_place(tmp_path, monkeypatch):
    where = f"unix:{tmp_path}/nobody"
    with pytest.raises(ConnectionError, match="nobody"):
        vok.Display(where)
    monkeypatch.setenv("DORNDEV", where)
    with pytest.raises(ConnectionError, match="DORNDEV=.*nobody"):
        vok.Display()


def test_server_gone_raises_connection_error_and_closes(vserver):
    d = vok.Display(vserver)
    d.show(values(np.int16))
    vserver.stop()
    with pytest.raises(ConnectionError):
        d.show(values(np.int16))
    assert d.closed
    for call in [d.read_frame, d.read_image, lambda: d.frame, d.cursor, lambda: d.show(np.ones((2, 2)))]:
        with pytest.raises(ConnectionError):
            call()
    d.close()


def test_server_dies_while_a_cursor_read_waits():
    server = vok.Server()
    d = vok.Display(server)
    d.show(values(np.int16))
    got = {}

    def wait():
        try:
            d.cursor()
        except BaseException as e:  # noqa: B902 - the test looks at it
            got["e"] = e

    reader = threading.Thread(target=wait)
    reader.start()
    time.sleep(0.2)
    server.stop()
    reader.join(10)
    assert isinstance(got.get("e"), ConnectionError)
    assert d.closed


def test_closed_display_raises(vserver):
    d = vok.Display(vserver.device)
    d.close()
    d.close()
    with pytest.raises(ValueError, match="closed"):
        d.show(np.ones((3, 3)))


def test_server_control_errors(vserver):
    with pytest.raises(vok.VokError):
        vserver.control("no-such-command")
    with pytest.raises(ValueError):
        vserver.key(1, 1, "ab")
    with pytest.raises(ValueError):
        vserver.snapshot(0, "x.png")


def test_talo_read_and_show(display, vserver, tmp_path):
    from test_readers import IMAGE, write_talo

    path = write_talo(tmp_path)
    image = vok.read_talo(path)
    np.testing.assert_array_equal(image.data, IMAGE)
    assert image.title == "a TALO title"
    with pytest.raises(vok.VokError, match="band"):
        vok.read_talo(path, band=2)
    display.show(IMAGE)
    expected = display.read_image()
    display.show(path)
    np.testing.assert_array_equal(display.read_image(), expected)
    assert vserver.frames()[0].name == "img.hdr - a TALO title"


def test_interrupted_cursor_wait_closes_the_display(vserver):
    import signal

    def interrupt(*_):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        d = vok.Display(vserver)
        d.show(values(np.int16))
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(KeyboardInterrupt):
            d.cursor()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert d.closed
    with pytest.raises(ConnectionError):
        d.show(values(np.int16))
    with vok.Display(vserver) as again:  # the server serves a new connection
        again.show(values(np.int16))


def test_server_at_a_given_path_and_snapshot_directory(tmp_path):
    pil = pytest.importorskip("PIL.Image")
    frames = tmp_path / "frames"
    frames.mkdir()
    sock = tmp_path / "disp"
    with vok.Server(sock, frames_dir=frames) as server:
        assert server.device == f"unix:{sock}"
        assert (tmp_path / "disp.control").exists()
        with vok.Display(server.device) as d:
            d.show(values(np.int16), 4)
            written = server.snapshot(4, "four.png")
        assert written == frames / "four.png"
        assert pil.open(written).size == (512, 512)
    assert not sock.exists()
    assert not server.running


def test_png_without_pillow_decodes_to_the_same_picture(display, monkeypatch):
    pil = pytest.importorskip("PIL.Image")
    import io
    import sys

    display.show(values(np.float32, 50, 70), zscale=(0, 100))
    rgb = display.to_rgb()
    monkeypatch.setitem(sys.modules, "PIL", None)
    plain = display._repr_png_()
    monkeypatch.undo()
    np.testing.assert_array_equal(np.asarray(pil.open(io.BytesIO(plain)).convert("RGB")), rgb)
