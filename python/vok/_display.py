"""vok.Display: one client handle, with exceptions, keyword arguments and
numpy arrays in and out."""

from __future__ import annotations

import os
import struct
import zlib
from typing import Any, Dict, List, NamedTuple, NoReturn, Optional, Tuple, Union

import numpy as np

from . import _vok
from ._checks import color_code, fbconfig_number, font_code, frame_number, int32, shape_code, transform_code
from ._errors import VokError
from ._markers import (Color, Marker, Points, Style, from_records, line_style, line_width, next_tag,
                       nonnegative, points_of)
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

    def _fail(self, what: str) -> NoReturn:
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
        given = None if isinstance(zscale, bool) else _range(zscale)
        handle = self.handle
        if zscale is False or ztrans == _vok.VOK_UNITARY:
            ztrans = _vok.VOK_UNITARY
            # The WCS then carries the smallest and largest value shown.
            z1 = z2 = float(_vok.INDEF)
        elif given is not None:
            z1, z2 = given
        else:
            z1, z2 = zscale_range(pixels, bitpix, _vok.vok_getContrast(handle),
                                  _vok.vok_getSample(handle), _vok.vok_getSampleLines(handle))
        ny, nx = pixels.shape
        name_text = _text(name if name is not None else source.name, "name")
        title_text = _text(title if title is not None else source.title, "title")
        # The configuration is settled first (as the pipeline would: the
        # choice becomes current), so that only the part of the image the
        # frame buffer shows is scaled; the rest is never sent.
        if fb == _vok.FB_AUTO:
            config, width, height, _ = _vok.vok_selectFB(handle, nx, ny, 1)
        else:
            config = fb
            width, height, _ = _vok.vok_lookupFBSize(handle, fb)
        shown_x, shown_y = _crop(nx, width), _crop(ny, height)
        window = (*_margin(shown_x, nx), *_margin(shown_y, ny))
        # The 8-bit raster is private to this Display, so it is reused.
        out = self._out if self._out is not None and self._out.shape == pixels.shape else None
        out = self._out = scale_into(pixels, bitpix, z1, z2, ztrans, out, window)
        _vok.vok_setName(handle, name_text)
        _vok.vok_setTitle(handle, title_text)
        _vok.vok_setZScale(handle, z1, z2)
        self._check(_vok.xvok_displayPix(handle, out, nx, ny, 8, f, config, 0), "show")
        config = _vok.vok_getFBConfig(handle)[0]
        if ztrans == _vok.VOK_UNITARY:
            part = out[shown_y[0]:shown_y[1], shown_x[0]:shown_x[1]]
            z1, z2 = float(part.min()), float(part.max())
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
        return _colormap()[self._frame_raster(frame)[::-1]]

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
        # Mapped, not only selected: markers then land on that frame's image.
        self._map(frame_number(frame))

    def _map(self, frame: int) -> None:
        self._check(_vok._overlay(self.handle, 3, frame, 0), "frame")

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
        without, it answers at once with the last key.  An interrupted
        wait (Ctrl-C, or any signal whose handler raises) gives up the
        connection, whose late reply could be taken for a later answer: the
        Display is closed and the exception passes on."""
        handle = self.handle
        try:
            _, x, y, wcs, key = _vok.vok_readCursor(handle, 0 if wait else 1)
        except BaseException:
            self.close()
            self._lost = True
            raise
        if wcs == 0:
            self._fail("cursor")
        return Cursor(x, y, "" if key == "\0" else key, wcs // 100, wcs)

    def set_cursor(self, x: int, y: int) -> None:
        """Moves the cursor to frame-buffer pixel (x, y)."""
        self._check(_vok.vok_setCursor(self.handle, int32(x, "x"), int32(y, "y"), 0), "set_cursor")

    # ---------------------------------------------------------- markers
    # Positions are image pixels counted from 0, as the image's array is
    # indexed (array[y, x]); sizes are pixels.  ``color`` is a name (as
    # the C_ constants: "red", "green", ...) or a display value;
    # ``width`` and ``style`` ("solid", "dashed", "dotted", "dotdash",
    # "hollow", "shadow") apply to that marker only.

    def _mark(self, kind: str, args: Tuple[Any, ...], params: Dict[str, Any], color: Color,
              width: Optional[int], style: Optional[Style], font: int = -1, text_width: int = 0,
              library_kind: Optional[str] = None) -> Marker:
        code = color_code(color)
        w, s = line_width(width), line_style(style)
        handle = self.handle
        frame = _vok._frame(handle)
        tag = next_tag()
        status, addresses, w, s = _vok._mark(handle, library_kind or kind, args + (code,), w, s, font,
                                             text_width, tag)
        if status != 0:
            if addresses:
                _vok._delete_marker(handle, addresses, tag)
            self._fail(kind)
        params.setdefault("width", w)
        params.update(color=code, style=s)
        return Marker(self, kind, frame, addresses, tag, params)

    def line(self, x1: int, y1: int, x2: int, y2: int, *, color: Color = "green",
             width: Optional[int] = None, style: Optional[Style] = None) -> Marker:
        """A line from (x1, y1) to (x2, y2)."""
        args = (int32(x1, "x1"), _library_row(y1), int32(x2, "x2"), _library_row(y2))
        return self._mark("line", args, dict(x1=x1, y1=y1, x2=x2, y2=y2), color, width, style)

    def box(self, x1: int, y1: int, x2: int, y2: int, *, fill: bool = False, color: Color = "green",
            width: Optional[int] = None, style: Optional[Style] = None) -> Marker:
        """A box with corners (x1, y1) and (x2, y2), filled or not."""
        args = (int32(x1, "x1"), _library_row(y1), int32(x2, "x2"), _library_row(y2), int(bool(fill)))
        return self._mark("box", args, dict(x1=x1, y1=y1, x2=x2, y2=y2, fill=bool(fill)), color, width, style)

    def polygon(self, points: Points, *, fill: bool = False, color: Color = "green",
                width: Optional[int] = None, style: Optional[Style] = None) -> Marker:
        """A closed polygon through (x, y) points, filled or not."""
        xs, ys = points_of(points)
        args = (xs, [_library_row(y) for y in ys], int(bool(fill)))
        return self._mark("polygon", args, dict(points=list(zip(xs, ys)), fill=bool(fill)), color, width, style)

    def polyline(self, points: Points, *, color: Color = "green", width: Optional[int] = None,
                 style: Optional[Style] = None) -> Marker:
        """An open line through (x, y) points."""
        xs, ys = points_of(points)
        args = (xs, [_library_row(y) for y in ys])
        return self._mark("polyline", args, dict(points=list(zip(xs, ys))), color, width, style)

    def circle(self, x: int, y: int, radius: int, *, fill: bool = False, color: Color = "green",
               width: Optional[int] = None, style: Optional[Style] = None) -> Marker:
        """A circle around (x, y), filled or not."""
        args = (int32(x, "x"), _library_row(y), nonnegative(radius, "radius"), int(bool(fill)))
        return self._mark("circle", args, dict(x=x, y=y, radius=radius, fill=bool(fill)), color, width, style)

    def annuli(self, x: int, y: int, radius: int, n: int, sep: int, *, color: Color = "green",
               width: Optional[int] = None, style: Optional[Style] = None) -> Marker:
        """n circles around (x, y): radius, radius + sep, ..."""
        args = (int32(x, "x"), _library_row(y), nonnegative(radius, "radius"), nonnegative(n, "n"),
                nonnegative(sep, "sep"))
        return self._mark("annuli", args, dict(x=x, y=y, radius=radius, n=n, sep=sep), color, width, style)

    def ellipse(self, x: int, y: int, xrad: int, yrad: int, angle: float = 0.0, *, fill: bool = False,
                color: Color = "green", width: Optional[int] = None, style: Optional[Style] = None) -> Marker:
        """An ellipse around (x, y) with half-axes xrad, yrad, rotated by
        angle degrees."""
        args = (int32(x, "x"), _library_row(y), nonnegative(xrad, "xrad"), nonnegative(yrad, "yrad"),
                float(angle), int(bool(fill)))
        params = dict(x=x, y=y, xrad=xrad, yrad=yrad, angle=float(angle), fill=bool(fill))
        return self._mark("ellipse", args, params, color, width, style)

    def ellipse_annuli(self, x: int, y: int, xrad: int, yrad: int, angle: float, n: int, sep: int, *,
                       color: Color = "green", width: Optional[int] = None,
                       style: Optional[Style] = None) -> Marker:
        """n ellipses around (x, y), the half-axes growing by sep."""
        args = (int32(x, "x"), _library_row(y), nonnegative(xrad, "xrad"), nonnegative(yrad, "yrad"),
                float(angle), nonnegative(n, "n"), nonnegative(sep, "sep"))
        params = dict(x=x, y=y, xrad=xrad, yrad=yrad, angle=float(angle), n=n, sep=sep)
        return self._mark("ellipse_annuli", args, params, color, width, style)

    def text(self, x: int, y: int, text: str, *, size: float = 1.0, angle: float = 0.0,
             font: Optional[Union[str, int]] = None, color: Color = "green",
             width: Optional[int] = None) -> Marker:
        """Stroke-font text from (x, y), ``size`` times the normal size,
        rotated ``angle`` degrees counter-clockwise; ``font`` ("roman",
        "greek", "futura", "times") and ``width`` (stroke width) for this
        text only.  Escapes such as "\\fG" switch fonts inside the text."""
        if not isinstance(text, str):
            raise TypeError(f"text must be a string, not {type(text).__name__}")
        if not text or "\0" in text:
            raise ValueError("text must be non-empty and hold no NUL")
        size, angle = float(size), float(angle)
        if not (np.isfinite(size) and np.isfinite(angle)) or size <= 0:
            raise ValueError(f"text size {size} and angle {angle} must be finite, the size above 0")
        f = -1 if font is None else font_code(font)
        tw = line_width(width)
        args = (int32(x, "x"), _library_row(y), text, size, angle)
        params: Dict[str, Any] = dict(x=x, y=y, text=text, size=size, angle=angle, font=font)
        return self._mark("text", args, params, color, None, None, f, tw)

    def point(self, x: int, y: int, shape: Union[str, int] = "plus", size: int = 7,
              number: Optional[int] = None, label: Optional[str] = None, *,
              color: Color = "green") -> Marker:
        """A point of ``shape`` ("plus", "cross", "box", "diamond", "circle",
        "star", "point", "hline", "vline", "hbline", "vbline", "fill", or
        several joined by "+") in a square of side ``size`` around (x, y),
        with a ``number`` or a ``label`` beside it, which goes with it."""
        code = shape_code(shape)
        side = int32(size, "size")
        if side < 1:
            raise ValueError(f"point size must be at least 1, not {side}")
        if number is not None and label is not None:
            raise ValueError("a point takes a number or a label, not both")
        params: Dict[str, Any] = dict(x=x, y=y, shape=shape, size=size, number=number, label=label)
        if label is not None:
            if not isinstance(label, str) or "\0" in label:
                raise TypeError("label must be a string without NUL")
            args = (int32(x, "x"), _library_row(y), label, side, code)
            return self._mark("point", args, params, color, None, None, library_kind="labelled point")
        n = 0 if number is None else int32(number, "number")
        if number is not None and n < 1:
            raise ValueError(f"a point's number must be at least 1, not {n}")
        return self._mark("point", (int32(x, "x"), _library_row(y), n, side, code), params, color, None, None)

    def mark_file(self, path: PathLike, *, shape: Union[str, int] = "plus", size: int = 7,
                  numbered: bool = False, color: Color = "green") -> Marker:
        """A point at every "x y" pair of a text file (image pixels as the
        library reads them: the bottom row is y = 1), numbered 1, 2, ...
        when ``numbered``.  One Marker for all of them."""
        text = os.fspath(path)
        if not os.path.isfile(text):
            raise VokError(f"{text}: no such coordinate file")
        side = int32(size, "size")
        if side < 1:
            raise ValueError(f"point size must be at least 1, not {side}")
        args = (text, shape_code(shape), side, int(bool(numbered)))
        params: Dict[str, Any] = dict(path=text, shape=shape, size=size, numbered=bool(numbered))
        return self._mark("file", args, params, color, None, None)

    @property
    def markers(self) -> List[Marker]:
        """The current frame's markers, first drawn first (those made
        through the C-style functions too, one record each)."""
        frame = _vok._frame(self.handle)
        return from_records(self, frame, _vok._markers(self.handle))

    def _delete_marker(self, marker: Marker) -> bool:
        handle = self.handle
        current = _vok._frame(handle)
        if current != marker.frame:
            self._map(marker.frame)
        try:
            done = _vok._delete_marker(handle, marker._addresses, marker._tag)
        finally:
            if current != marker.frame and not self.closed:
                self._map(current)
        if done < 0:
            self._fail("delete")
        return done == 1

    def delete_nearest(self, x: int, y: int) -> None:
        """Erases the current frame's marker nearest to (x, y)."""
        self._check(_vok._overlay(self.handle, 0, int32(x, "x"), _library_row(y)), "delete_nearest")

    def clear_markers(self) -> None:
        """Erases every marker of the current frame, last drawn first."""
        self._check(_vok._overlay(self.handle, 1, 0, 0), "clear_markers")

    def redraw_markers(self) -> None:
        """Paints the current frame's markers again, first drawn first."""
        self._check(_vok._overlay(self.handle, 2, 0, 0), "redraw_markers")

    # ---------------------------------------------------------- printing
    def _frame_raster(self, frame: Optional[int]) -> np.ndarray:
        previous = None
        if frame is not None:
            f = frame_number(frame)
            previous = self.frame
            if previous != f:
                self.frame = f
        try:
            return self.read_frame()
        finally:
            if previous is not None and previous != frame and not self.closed:
                self.frame = previous

    def save_eps(self, path: PathLike, frame: Optional[int] = None, annotate: bool = True) -> None:
        """Saves the frame (the current one when not given) as an EPS page,
        with axes, labels, colour bar and footer unless ``annotate`` is
        False.  The file must not exist yet."""
        target = os.fspath(path)
        if os.path.lexists(target):
            raise FileExistsError(f"{target} exists")
        raster = self._frame_raster(frame)
        if _vok._print(self.handle, target, True, raster, bool(annotate)) != 0:
            raise VokError(f"save_eps: cannot write {target}")

    def print(self, command: Optional[str] = None, frame: Optional[int] = None,
              annotate: bool = True) -> None:
        """Prints the frame as an EPS page: ``command`` (lpr when not given)
        runs in the shell with the page on its standard input."""
        if command is not None and not isinstance(command, str):
            raise TypeError(f"command must be a string, not {type(command).__name__}")
        raster = self._frame_raster(frame)
        if _vok._print(self.handle, command, False, raster, bool(annotate)) != 0:
            raise VokError(f"print: {command or 'lpr'} failed")


def _crop(n: int, m: int) -> Tuple[int, int]:
    """The part [first, end) of n image pixels a frame buffer of m shows:
    all of them, or the centred crop the raster transfer takes."""
    if m <= 0 or n <= m:
        return 0, n
    first = max((n - m) // 2 - 1, 0)
    return first, first + m


def _margin(part: Tuple[int, int], n: int) -> Tuple[int, int]:
    # A pixel more on each side costs nothing and leaves room for rounding.
    return max(part[0] - 2, 0), min(part[1] + 2, n)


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
