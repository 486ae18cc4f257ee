"""Pixels for the display: numpy arrays of any real type in the library's
five pixel types, the display range, scaling and the file readers."""

from __future__ import annotations

import os
from typing import Any, Dict, NamedTuple, Optional, Tuple, Union

import numpy as np

from . import _vok
from ._checks import int32, integer, transform_code
from ._errors import VokError

PathLike = Union[str, "os.PathLike[str]"]

# Element type each numpy kind and size is shown as: the library's own
# types where they hold every value, else the next wider one (64-bit
# integers as doubles: exact up to 2**53).
_BITPIX = {np.dtype(np.int16): 16, np.dtype(np.int32): 32,
           np.dtype(np.float32): -32, np.dtype(np.float64): -64}


def _target_dtype(dtype: np.dtype) -> np.dtype:
    kind, size = dtype.kind, dtype.itemsize
    if kind == "b" or (kind in "iu" and size == 1):
        return np.dtype(np.int16)
    if kind == "i":
        return np.dtype(np.int16 if size == 2 else np.int32 if size == 4 else np.float64)
    if kind == "u":
        return np.dtype(np.int32 if size == 2 else np.float64)
    if kind == "f":
        return np.dtype(np.float32 if size <= 4 else np.float64)
    raise TypeError(f"cannot display pixels of dtype {dtype} (need real numbers or bool)")


def as_pixels(data: Any) -> Tuple[np.ndarray, int]:
    """The image as a C-contiguous native array of one of the library's
    types, with its bitpix.  Never a view that could write into ``data``:
    the result is ``data`` itself only when it already has that form, and
    it is only ever read."""
    if not isinstance(data, np.ndarray):
        if isinstance(data, (list, tuple)) or hasattr(data, "__array__"):
            data = np.asarray(data)
        else:
            raise TypeError(f"cannot display a {type(data).__name__}")
    if data.ndim != 2:
        raise ValueError(f"an image is a 2-D array, this one has {data.ndim} dimension(s)")
    if data.size == 0:
        raise ValueError(f"empty image of shape {data.shape}")
    ny, nx = data.shape
    if nx >= 2**31 or ny >= 2**31:
        raise ValueError(f"image of shape {data.shape} is too large")
    target = _target_dtype(data.dtype)
    pixels = np.ascontiguousarray(data, dtype=target)
    if not pixels.flags.aligned:
        pixels = pixels.copy()
    if target.kind == "f" and _all_nan(pixels):
        raise ValueError("the image holds no number (every pixel is NaN)")
    return pixels, _BITPIX[target]


def _all_nan(pixels: np.ndarray) -> bool:
    # A sparse look first: a full scan only when every sampled pixel is NaN.
    flat = pixels.reshape(-1)
    step = max(1, flat.size // 4096)
    if not np.isnan(flat[::step]).all():
        return False
    return bool(np.isnan(flat).all())


def _range(z: Any) -> Tuple[float, float]:
    try:
        z1, z2 = (float(v) for v in z)
    except (TypeError, ValueError):
        raise TypeError(f"a display range is a (z1, z2) pair of numbers, not {z!r}") from None
    if not (np.isfinite(z1) and np.isfinite(z2)):
        raise ValueError(f"display range ({z1}, {z2}) is not finite")
    if z1 == z2:
        raise ValueError(f"display range ({z1}, {z2}) is empty: z1 equals z2")
    return z1, z2


def zscale_range(pixels: np.ndarray, bitpix: int, contrast: float, nsample: int,
                 nsamplines: int) -> Tuple[float, float]:
    return _vok._zscale(pixels, bitpix, float(contrast), nsample, nsamplines)


def zscale(array: Any, contrast: float = 0.25, nsample: int = 600, nsamplines: int = -1) -> Tuple[float, float]:
    """The zscale display range (z1, z2) of a 2-D array, as the display
    pipeline computes it: a sparse grid of about ``nsample`` pixels (from
    ``nsamplines`` lines, derived from the image shape when -1), sorted,
    fitted with a straight line, the slope divided by ``contrast``.
    NaN pixels never enter the sample.  The array is not changed."""
    pixels, bitpix = as_pixels(array)
    n = int32(nsample, "nsample")
    if n < 1:
        raise ValueError(f"nsample must be at least 1, not {n}")
    return zscale_range(pixels, bitpix, float(contrast), n, int32(nsamplines, "nsamplines"))


def scale_into(pixels: np.ndarray, bitpix: int, z1: float, z2: float, ztrans: int,
               out: Optional[np.ndarray] = None,
               window: Optional[Tuple[int, int, int, int]] = None) -> np.ndarray:
    """Display values of pixels in out (new when None); with a window
    (x0, x1, y0, y1) only that part of out is written."""
    if out is None:
        out = np.empty(pixels.shape, dtype=np.uint8)
    _vok._scale(pixels, bitpix, float(z1), float(z2), ztrans, out, *(window or ()))
    return out


def scale(array: Any, z1: float, z2: float, transform: str = "linear") -> np.ndarray:
    """A new uint8 array of display values: "linear" and "log" map z1..z2
    onto 1..200 (log: 1..199), "unitary" takes each pixel's low byte.
    The values are those the display would show; the array is not changed."""
    pixels, bitpix = as_pixels(array)
    ztrans = transform_code(transform)
    if ztrans == _vok.VOK_UNITARY:
        z1, z2 = float(z1), float(z2)
    else:
        z1, z2 = _range((z1, z2))
    return scale_into(pixels, bitpix, z1, z2, ztrans)


class Image(NamedTuple):
    """Pixels read from a file, with the file's title."""

    data: np.ndarray
    title: str


def read_fits(path: PathLike) -> Image:
    """A FITS file's primary image as (data, title): data in the file's own
    type, or float32 when BSCALE/BZERO apply; row 0 is the first row of
    the file (the bottom of the image).  Failures raise VokError with the
    reader's message."""
    result = _vok._read_fits(os.fsencode(path).decode(errors="surrogateescape"))
    if isinstance(result, str):
        raise VokError(result)
    data, title, bscale, bzero = result
    # The reader gives floats whenever BSCALE/BZERO apply; the FITS
    # conventions for unsigned 16-bit and signed 8-bit pixels hold exact
    # integers, which go back to their own type.
    if data.dtype == np.float32 and bscale == 1.0 and bzero in _INTEGER_ZEROS:
        kind = _INTEGER_ZEROS[bzero]
        low, high = _INTEGER_LIMITS[kind]
        if data.min() >= low and data.max() <= high:
            data = data.astype(kind)
    return Image(data, title)


_INTEGER_ZEROS: Dict[float, type] = {32768.0: np.uint16, -128.0: np.int8}
_INTEGER_LIMITS: Dict[type, Tuple[int, int]] = {np.uint16: (0, 65535), np.int8: (-128, 127)}


def read_talo(path: PathLike, band: int = 1) -> Image:
    """A band of a TALO image (its header file) as (data, title)."""
    result = _vok._read_talo(os.fsencode(path).decode(errors="surrogateescape"), int32(band, "band"))
    if isinstance(result, str):
        raise VokError(result)
    return Image(*result)


def read_image_file(path: PathLike, band: int = 1) -> Image:
    """A FITS file or a TALO image, whichever the file is."""
    text = os.fsencode(path).decode(errors="surrogateescape")
    kind = _vok._file_kind(text)
    if kind == "talo":
        return read_talo(text, band)
    if kind is None and not os.path.exists(text):
        raise VokError(f"{text}: no such file")
    if kind is None:
        raise VokError(f"{text}: neither a FITS file nor a TALO image")
    return read_fits(text)


class Source(NamedTuple):
    pixels: Any
    name: Optional[str]
    title: Optional[str]


def from_object(data: Any, band: int = 1) -> Source:
    """What to show of ``data``: a path, an astropy HDU, CCDData or NDData,
    or anything array-like; with the name and title that go with it."""
    if isinstance(data, (str, os.PathLike)):
        image = read_image_file(data, band)
        return Source(image.data, os.path.basename(os.fspath(data)), image.title)
    if isinstance(data, np.ndarray):
        return Source(data, None, None)
    header = getattr(data, "header", None)
    if header is not None and hasattr(data, "data"):  # an astropy HDU
        title = header.get("OBJECT") if hasattr(header, "get") else None
        name = getattr(data, "name", None) or None
        return Source(data.data, name, str(title) if title is not None else None)
    meta = getattr(data, "meta", None)
    if hasattr(data, "data") and meta is not None and not isinstance(data, np.ndarray):
        # CCDData / NDData: the data array; OBJECT from the metadata.
        title = meta.get("OBJECT") if hasattr(meta, "get") else None
        return Source(np.asarray(data.data), None, str(title) if title is not None else None)
    return Source(data, None, None)
