"""Argument checks shared by the Pythonic interface: each raises TypeError
or ValueError before anything reaches a display."""

from __future__ import annotations

import operator
from typing import Dict, Iterable, Union

from . import _vok

COLORS: Dict[str, int] = {
    "black": _vok.C_BLACK, "white": _vok.C_WHITE, "red": _vok.C_RED, "green": _vok.C_GREEN,
    "blue": _vok.C_BLUE, "yellow": _vok.C_YELLOW, "cyan": _vok.C_CYAN, "magenta": _vok.C_MAGENTA,
    "coral": _vok.C_CORAL, "maroon": _vok.C_MAROON, "orange": _vok.C_ORANGE, "khaki": _vok.C_KHAKI,
    "orchid": _vok.C_ORCHID, "turquoise": _vok.C_TURQUOISE, "violet": _vok.C_VIOLET,
    "wheat": _vok.C_WHEAT,
}

STYLES: Dict[str, int] = {
    "solid": _vok.L_SOLID, "dashed": _vok.L_DASHED, "dotted": _vok.L_DOTTED,
    "dotdash": _vok.L_DOTDASH, "hollow": _vok.L_HOLLOW, "shadow": _vok.L_SHADOW,
}

SHAPES: Dict[str, int] = {
    "fill": _vok.M_FILL, "point": _vok.M_POINT, "box": _vok.M_BOX, "plus": _vok.M_PLUS,
    "cross": _vok.M_CROSS, "diamond": _vok.M_DIAMOND, "circle": _vok.M_CIRCLE, "star": _vok.M_STAR,
    "hline": _vok.M_HLINE, "vline": _vok.M_VLINE, "hbline": _vok.M_HBLINE, "vbline": _vok.M_VBLINE,
}

FONTS: Dict[str, int] = {"roman": _vok.F_ROMAN, "greek": _vok.F_GREEK, "futura": _vok.F_FUTURA,
                         "times": _vok.F_TIMES}

TRANSFORMS: Dict[str, int] = {"linear": _vok.VOK_LINEAR, "log": _vok.VOK_LOG, "unitary": _vok.VOK_UNITARY}


def integer(value: object, what: str) -> int:
    """An int (numpy integers too; bool and floats refused)."""
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an int, not bool")
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be an int, not {type(value).__name__}") from None


def int32(value: object, what: str) -> int:
    v = integer(value, what)
    if not -2**31 <= v < 2**31:
        raise ValueError(f"{what} {v} does not fit a C int")
    return v


def frame_number(frame: object) -> int:
    f = integer(frame, "frame")
    if not 1 <= f <= _vok.MAX_FRAMES:
        raise ValueError(f"frame {f} is outside 1..{_vok.MAX_FRAMES}")
    return f


def fbconfig_number(fbconfig: object) -> int:
    if isinstance(fbconfig, str):
        if fbconfig == "auto":
            return _vok.FB_AUTO
        raise ValueError(f"fbconfig must be 'auto' or 1..{_vok.MAX_FBCONFIG}, not {fbconfig!r}")
    c = integer(fbconfig, "fbconfig")
    if c == _vok.FB_AUTO:
        return c
    if not 1 <= c <= _vok.MAX_FBCONFIG:
        raise ValueError(f"fbconfig {c} is outside 1..{_vok.MAX_FBCONFIG}")
    return c


def color_code(color: Union[str, int]) -> int:
    """A colour name ("red", ... as the C_ constants) or a display value."""
    if isinstance(color, str):
        try:
            return COLORS[color.lower()]
        except KeyError:
            raise ValueError(f"unknown colour {color!r}; known: {', '.join(COLORS)}") from None
    c = integer(color, "color")
    if not 0 <= c <= 255:
        raise ValueError(f"colour {c} is outside 0..255")
    return c


def style_code(style: Union[str, int]) -> int:
    if isinstance(style, str):
        try:
            return STYLES[style.lower()]
        except KeyError:
            raise ValueError(f"unknown line style {style!r}; known: {', '.join(STYLES)}") from None
    s = integer(style, "style")
    if s not in STYLES.values():
        raise ValueError(f"line style {s} is outside 0..5")
    return s


def transform_code(transform: Union[str, int]) -> int:
    if isinstance(transform, str):
        try:
            return TRANSFORMS[transform.lower()]
        except KeyError:
            raise ValueError(f"unknown transform {transform!r}; known: {', '.join(TRANSFORMS)}") from None
    t = integer(transform, "transform")
    if t not in TRANSFORMS.values():
        raise ValueError(f"transform {t} is outside 0..2")
    return t


def shape_code(shape: Union[str, int, Iterable[str]]) -> int:
    """A point shape: a name ("plus", "circle", ...), several names joined
    by "+" or given as a sequence ("circle+plus"), or the M_ flags."""
    if isinstance(shape, str):
        names = shape.split("+")
    elif isinstance(shape, (list, tuple, set, frozenset)):
        names = list(shape)
    else:
        code = integer(shape, "shape")
        if not 0 < code < 4096:
            raise ValueError(f"point shape flags {code} are outside 1..4095")
        return code
    code = 0
    for name in names:
        if not isinstance(name, str) or name.lower() not in SHAPES:
            raise ValueError(f"unknown point shape {name!r}; known: {', '.join(SHAPES)}")
        code |= SHAPES[name.lower()]
    if not code:
        raise ValueError("a point needs a shape")
    return code


def font_code(font: Union[str, int]) -> int:
    if isinstance(font, str):
        try:
            return FONTS[font.lower()]
        except KeyError:
            raise ValueError(f"unknown font {font!r}; known: {', '.join(FONTS)}") from None
    f = integer(font, "font")
    if f not in FONTS.values():
        raise ValueError(f"font {f} is outside 0..3")
    return f
