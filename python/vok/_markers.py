"""Markers drawn by vok.Display: each a record in its frame's display list."""

from __future__ import annotations

import itertools
from typing import TYPE_CHECKING, Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from . import _vok
from ._checks import COLORS, STYLES, color_code, int32, integer, style_code

if TYPE_CHECKING:
    from ._display import Display

Color = Union[str, int]
Style = Union[str, int]
Points = Union[Sequence[Tuple[int, int]], Any]

KINDS = {_vok.MK_POINT: "point", _vok.MK_LINE: "line", _vok.MK_BOX: "box",
         _vok.MK_POLYLINE: "polyline", _vok.MK_POLYGON: "polygon", _vok.MK_CIRCLE: "circle",
         _vok.MK_CIRCANN: "annuli", _vok.MK_ELLIPSE: "ellipse", _vok.MK_ELLIPANN: "ellipse_annuli",
         _vok.MK_TEXT: "text"}

_COLOR_NAMES = {v: k for k, v in COLORS.items()}
_STYLE_NAMES = {v: k for k, v in STYLES.items()}

# Tags that single out the records this package made (the record's
# address alone could be reused after it is freed).
_tags = itertools.count(1)


def next_tag() -> int:
    return next(_tags) % (2**31 - 1) or next(_tags)


class Marker:
    """One marker on the display.  Its parameters are attributes (``kind``,
    ``frame``, ``color``, ``width``, ``style`` and the geometry, in the
    image coordinates it was made with); :meth:`delete` erases it."""

    kind: str
    frame: int
    color: int
    width: int
    style: int

    def __init__(self, display: "Display", kind: str, frame: int, addresses: List[int], tag: int,
                 params: Dict[str, Any]) -> None:
        self._display = display
        self._addresses = addresses
        self._tag = tag
        self.kind = kind
        self.frame = frame
        self.__dict__.update(params)

    @property
    def color_name(self) -> Optional[str]:
        return _COLOR_NAMES.get(self.color)

    def delete(self) -> bool:
        """Erases the marker (the pixels under it come back) and removes
        it from its frame's list.  False when it is no longer there (its
        frame was shown into or cleared, or it was deleted already)."""
        return self._display._delete_marker(self)

    def __repr__(self) -> str:
        skip = {"kind", "frame", "_display", "_addresses", "_tag"}
        shown = ", ".join(f"{k}={v!r}" for k, v in self.__dict__.items() if k not in skip)
        return f"<vok.Marker {self.kind} frame {self.frame}: {shown}>"


def points_of(points: Points) -> Tuple[List[int], List[int]]:
    """x and y lists of a sequence of (x, y) pairs (or an (N, 2) array)."""
    try:
        pairs = [tuple(p) for p in points]
    except TypeError:
        raise TypeError("points must be a sequence of (x, y) pairs") from None
    if not pairs:
        raise ValueError("a marker needs at least one point")
    if any(len(p) != 2 for p in pairs):
        raise ValueError("points must be (x, y) pairs")
    xs = [int32(p[0], "x") for p in pairs]
    ys = [int32(p[1], "y") for p in pairs]
    return xs, ys


def from_records(display: "Display", frame: int, records: List[Dict[str, Any]]) -> List[Marker]:
    """Markers for the records of a display list: the records one call of
    this package made (a numbered point and its number, a coordinate
    file's points) are one marker; every other record is one of its own."""
    out: List[Marker] = []
    for r in records:
        if r["tag"] and out and out[-1]._tag == r["tag"]:
            out[-1]._addresses.append(r["address"])
        else:
            out.append(from_record(display, frame, r))
    return out


def from_record(display: "Display", frame: int, r: Dict[str, Any]) -> Marker:
    """A Marker for one record of the display list (y back in array rows)."""
    kind = KINDS.get(r["type"], str(r["type"]))
    p: Dict[str, Any] = {"color": r["color"], "width": r["linewidth"], "style": r["linestyle"]}
    xs, ys = list(r["xs"]), [y - 1 for y in r["ys"]]
    if kind in ("line", "box"):
        p.update(x1=xs[0], y1=ys[0], x2=xs[1], y2=ys[1])
        if kind == "box":
            p["fill"] = bool(r["fill"])
    elif kind in ("polygon", "polyline"):
        p["points"] = list(zip(xs, ys))
        if kind == "polygon":
            p["fill"] = bool(r["fill"])
    else:
        p.update(x=r["x"], y=r["y"] - 1)
        if kind in ("circle", "annuli"):
            p["radius"] = r["radius"]
        if kind in ("ellipse", "ellipse_annuli"):
            p.update(xrad=r["xrad"], yrad=r["yrad"], angle=r["ang"])
        if kind in ("annuli", "ellipse_annuli"):
            p.update(n=r["nannuli"], sep=r["sep"])
        if kind in ("circle", "ellipse"):
            p["fill"] = bool(r["fill"])
        if kind == "text":
            p.update(text=r["str"], size=r["txsize"], font=r["font"], width=r["textwidth"])
        if kind == "point":
            p.update(shape=r["pt_type"], size=r["size"], number=r["number"] or None)
    return Marker(display, kind, frame, [r["address"]], r["tag"], p)


def line_width(width: Optional[int]) -> int:
    if width is None:
        return 0
    w = integer(width, "width")
    if w < 1:
        raise ValueError(f"line width must be at least 1, not {w}")
    return w


def line_style(style: Optional[Style]) -> int:
    return -1 if style is None else style_code(style)


def nonnegative(value: object, what: str) -> int:
    v = int32(value, what)
    if v < 0:
        raise ValueError(f"{what} must not be negative, not {v}")
    return v
