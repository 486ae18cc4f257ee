"""vok.Display: one client handle, with exceptions, keyword arguments and
numpy arrays in and out."""

from __future__ import annotations

import os
import struct
import zlib
from typing import Any, NamedTuple, Optional, Tuple, Union

import numpy as np

from . import _vok
from ._checks import fbconfig_number, frame_number, int32, transform_code
from ._errors import VokError
from ._pixels import PathLike, _range, as_pixels, from_object, scale_into, zscale_range

class Shown(NamedTuple):
    """What :meth:`Display.show` put on the display."""

    frame: int
    config: int          # the frame-buffer configuration used
    z1: float            # the display range
    z2: float
    size: Tuple[int, int]  # (nx, ny) of the image


class Cursor(NamedTuple):
    """A cursor read: position, the key pressed ("" for none yet), the
    frame it was pressed over and the server's raw wcs value."""

    x: float
    y: float
    key: str
    frame: int
    wcs: int


class WCS(NamedTuple):
    """A frame's world-coordinate mapping with its name and title."""

    name: str
    title: str
    a: float
    b: float
    c: float
    d: float
    tx: float
    ty: float
    z1: float
    z2: float
    zt: int


def _default_search() -> str:
    env = os.environ.get("DORNDEV")
    if env:
        return f"DORNDEV={env}"
    return f"unix:/tmp/.DORN{os.getuid()} and fifo:/dev/dorn1i:/dev/dorn1o"


class Display:
    """A connection to a display server, as a context manager::

        with vok.Display(server.device) as d:
            d.show(image)

    ``device`` is a device specification ("unix:PATH", "inet:PORT:HOST",
    "fifo:IN:OUT"), a :class:`vok.Server`, or None for the library's own
    search (DORNDEV, then the per-user socket, then the fifo pair).
    Connecting to nothing raises :class:`ConnectionError`.

    Pixel arrays use one row order everywhere: row 0 is the bottom image
    row, as FITS and the library count (``array[y, x]``).  Frame-buffer
    and region coordinates are pixels relative to the last image shown.
    A failed operation raises :class:`vok.VokError`; a server that went
    away raises :class:`ConnectionError` and closes the Display.
    """

    def __init__(self, device: Union[None, str, Any] = None) -> None:
        if device is not None and not isinstance(device, str) and hasattr(device, "device"):
            device = device.device
        if device is not None and not isinstance(device, str):
            raise TypeError(f"device must be a string or a vok.Server, not {type(device).__name__}")
        self.device: Optional[str] = device or None
        self._handle: Optional[str] = None
        self._lost = False
        self._out: Optional[np.ndarray] = None
        handle = _vok.vok_open(device or "")
        if handle == "NULL":
            where = device if device else _default_search()
            raise ConnectionError(f"no display server answers at {where}")
        self._handle = handle

    # ---------------------------------------------------------- lifetime
    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Closes the connection; further calls raise.  Safe to call twice."""
        handle, self._handle = self._handle, None
        self._out = None
        if handle is not None:
            _vok.vok_close(handle)

    def __enter__(self) -> "Display":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<vok.Display {self.device or 'default'} {state}>"

    @property
    def handle(self) -> str:
        """The pointer string of the client handle, for the vok_ functions."""
        if self._handle is None:
            if self._lost:
                raise ConnectionError("the display server went away; this Display is closed")
            raise ValueError("operation on a closed Display")
        return self._handle

    def _alive(self) -> bool:
        # A sampled cursor read answers at once from any live server, with
        # a wcs value of frame * 100 + 1; a failed exchange leaves it 0.
        return _vok.vok_readCursor(self.handle, 1)[3] != 0

    def _fail(self, what: str) -> "NoReturn":  # type: ignore[name-defined]
        """Raises for a failed operation: ConnectionError (and closes) when
        the server is gone, else VokError."""
        if not self._alive():
            self.close()
            self._lost = True
            raise ConnectionError(f"{what}: the display server at {self.device or _default_search()} went away")
        raise VokError(f"{what} failed")

    def _check(self, status: int, what: str) -> None:
        if status != 0:
            self._fail(what)

    # ---------------------------------------------------------- images
    def show(self, data: Any, frame: int = 1, *, zscale: Union[bool, Tuple[float, float]] = True,
             transform: str = "linear", fbconfig: Union[str, int] = "auto",
             name: Optional[str] = None, title: Optional[str] = None) -> Shown:
        """Shows an image in a frame (1..16).

        ``data`` is a 2-D array of any real dtype (integers of 8 to 64
        bits, signed or unsigned, float32/64, bool; any strides and byte
        order), a path to a FITS file or TALO image, or an astropy HDU,
        CCDData or NDData.  ``zscale=True`` picks the display range with
        zscale, a ``(z1, z2)`` pair fixes it, ``False`` shows each pixel's
        low byte.  ``transform`` is "linear" or "log".  ``fbconfig`` is
        "auto" (the configuration that holds the image best) or a number.
        ``name`` and ``title`` go with the frame's WCS (a file's name and
        its OBJECT by default).  The caller's array is never changed.
        """
        f = frame_number(frame)
        fb = fbconfig_number(fbconfig)
        ztrans = transform_code(transform)
        source = from_object(data)
        pixels, bitpix = as_pixels(source.pixels)
        range_given = not isinstance(zscale, bool)
        z = _range(zscale) if range_given else None
        handle = self.handle
        if zscale is False or ztrans == _vok.VOK_UNITARY:
            ztrans = _vok.VOK_UNITARY
            # The WCS then carries the smallest and largest value shown.
            z1 = z2 = float(_vok.INDEF)
        elif range_given:
            z1, z2 = z
        else:
            z1, z2 = zscale_range(pixels, bitpix, _vok.vok_getContrast(handle),
                                  _vok.vok_getSample(handle), _vok.vok_getSampleLines(handle))
        # The 8-bit raster is private to this Display, so it is reused.
        out = self._out if self._out is not None and self._out.shape == pixels.shape else None
        out = self._out = scale_into(pixels, bitpix, z1, z2, ztrans, out)
        ny, nx = pixels.shape
        _vok.vok_setName(handle, _text(name if name is not None else source.name, "name"))
        _vok.vok_setTitle(handle, _text(title if title is not None else source.title, "title"))
        _vok.vok_setZScale(handle, z1, z2)
        self._check(_vok.xvok_displayPix(handle, out, nx, ny, 8, f, fb, 0), "show")
        config = _vok.vok_getFBConfig(handle)[0]
        if ztrans == _vok.VOK_UNITARY:
            z1, z2 = float(out.min()), float(out.max())
        return Shown(f, config, float(np.float32(z1)), float(np.float32(z2)), (nx, ny))

    def read_image(self) -> np.ndarray:
        """The last image shown, as the server holds it: a (ny, nx) uint8
        array, row 0 at the bottom (cropped to the frame buffer)."""
        return self._read(0, "read_image")

    def read_frame(self) -> np.ndarray:
        """The whole frame buffer of the current frame, (height, width)
        uint8, row 0 at the bottom."""
        return self._read(1, "read_frame")

    def read_region(self, x: int, y: int, nx: int, ny: int) -> np.ndarray:
        """The nx by ny rectangle whose lower left pixel is (x, y) of the
        last image shown, counted from 0 as its array is indexed:
        ``read_region(x, y, nx, ny)`` is ``read_image()[y:y+ny, x:x+nx]``
        where the image reaches.  (ny, nx) uint8, row 0 at the bottom."""
        nx, ny = int32(nx, "nx"), int32(ny, "ny")
        if nx < 1 or ny < 1:
            raise ValueError(f"region size {nx}x{ny} is empty")
        return self._read(2, "read_region", int32(x, "x"), _library_row(y), nx, ny)

    def _read(self, what: int, name: str, x: int = 0, y: int = 0, nx: int = 0, ny: int = 0) -> np.ndarray:
        array = _vok._read(self.handle, what, x, y, nx, ny)
        if array is None:
            self._fail(name)
        return array

    def write_region(self, x: int, y: int, array: Any) -> None:
        """Writes a 2-D array of display values (0..255; row 0 at the
        bottom) with its lower left pixel at (x, y) of the last image
        shown, counted from 0 as in :meth:`read_region`."""
        a = np.asarray(array)
        if a.ndim != 2 or a.size == 0:
            raise ValueError(f"a region is a non-empty 2-D array, not one of shape {a.shape}")
        if a.dtype != np.uint8:
            if a.dtype.kind not in "biu":
                raise TypeError(f"display values are integers 0..255, not {a.dtype}")
            if a.min() < 0 or a.max() > 255:
                raise ValueError("display values must lie in 0..255")
        a = np.ascontiguousarray(a, dtype=np.uint8)
        ny, nx = a.shape
        self._check(_vok.xvok_writeSubRaster(self.handle, int32(x, "x"), _library_row(y), nx, ny, a),
                    "write_region")

    def to_rgb(self, frame: Optional[int] = None) -> np.ndarray:
        """The frame as a picture through the display colour map:
        (height, width, 3) uint8, top row first, as it is seen (and as the
        server's PNG snapshots hold it)."""
        previous = None
        if frame is not None:
            f = frame_number(frame)
            previous = self.frame
            if previous != f:
                self.frame = f
        try:
            pixels = self.read_frame()
        finally:
            if previous is not None and previous != frame and not self.closed:
                self.frame = previous
        return _colormap()[pixels[::-1]]

    def _repr_png_(self) -> bytes:
        return png_bytes(self.to_rgb())

    # ---------------------------------------------------------- state
    @property
    def frame(self) -> int:
        """The frame the server displays; set it to select another (1..16)."""
        wcs = _vok.vok_readCursor(self.handle, 1)[3]
        if wcs == 0:
            self._fail("frame")
        return wcs // 100

    @frame.setter
    def frame(self, frame: int) -> None:
        _vok.vok_setFrame(self.handle, frame_number(frame))

    def clear(self, frame: Optional[int] = None) -> None:
        """Erases a frame (the current one when not given), markers too."""
        if frame is not None:
            self.frame = frame
        self._check(_vok.vok_clearFrame(self.handle), "clear")

    @property
    def wcs(self) -> WCS:
        """The current frame's WCS with its name and title, as the library
        reads them back (name and title each cut at their first blank)."""
        status, *rest = _vok.vok_getWCS(self.handle)
        self._check(status, "wcs")
        return WCS(*rest)

    def cursor(self, wait: bool = True) -> Cursor:
        """Reads the image cursor.  With ``wait`` it blocks until a key is
        pressed over the display (other Python threads run meanwhile);
        without, it answers at once with the last key."""
        _, x, y, wcs, key = _vok.vok_readCursor(self.handle, 0 if wait else 1)
        if wcs == 0:
            self._fail("cursor")
        return Cursor(x, y, "" if key == "\0" else key, wcs // 100, wcs)

    def set_cursor(self, x: int, y: int) -> None:
        """Moves the cursor to frame-buffer pixel (x, y)."""
        self._check(_vok.vok_setCursor(self.handle, int32(x, "x"), int32(y, "y"), 0), "set_cursor")


def _library_row(y: object) -> int:
    # The library's row offsets count the image's bottom row as 1.
    row = int32(y, "y")
    if row >= 2**31 - 1:
        raise ValueError(f"y {row} does not fit a C int")
    return row + 1


def _text(value: Optional[str], what: str) -> str:
    if value is None:
        return ""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a string, not {type(value).__name__}")
    if "\0" in value:
        raise ValueError(f"{what} may not hold a NUL character")
    return value


_COLORMAP: Optional[np.ndarray] = None


def _colormap() -> np.ndarray:
    global _COLORMAP
    if _COLORMAP is None:
        _COLORMAP = np.frombuffer(_vok._colormap(), dtype=np.uint8).reshape(256, 3)
    return _COLORMAP


def colorize(pixels: np.ndarray) -> np.ndarray:
    """Display values through the display colour map: (..., 3) uint8."""
    return _colormap()[np.asarray(pixels, dtype=np.uint8)]


def png_bytes(rgb: np.ndarray) -> bytes:
    """An (H, W, 3) uint8 picture as PNG: through Pillow when it is there,
    else a plain encoder."""
    try:
        from PIL import Image
        import io

        buf = io.BytesIO()
        Image.fromarray(np.ascontiguousarray(rgb), "RGB").save(buf, format="PNG")
        return buf.getvalue()
    except ImportError:
        pass
    h, w, _ = rgb.shape
    raw = np.zeros((h, 1 + 3 * w), dtype=np.uint8)
    raw[:, 1:] = rgb.reshape(h, 3 * w)

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw.tobytes(), 6)) + chunk(b"IEND", b""))
