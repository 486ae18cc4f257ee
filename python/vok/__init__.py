"""vok: astronomical image display from Python.

Two interfaces in one package:

- the Pythonic one: :class:`Server` (a display server of your own),
  :class:`Display` (show arrays and files, read the cursor and pixels
  back), the helpers :func:`zscale`, :func:`scale`, :func:`read_fits`,
  :func:`read_talo`, and the exceptions :class:`VokError` (an OSError) and
  ConnectionError;
- every function and constant of the C interface, unchanged, with handles
  and pointers as strings (``vok.vok_open``, ``vok.xvok_displayPix``,
  ``vok.C_RED``, ...).
"""

from typing import TYPE_CHECKING, Any

from ._vok import *  # noqa: F401,F403  (the C interface, unchanged)
from . import _vok
from ._vok import __version__
from ._errors import VokError
from ._pixels import Image, read_fits, read_talo, scale, zscale
from ._display import WCS, Cursor, Display, Shown
from ._markers import Marker
from ._server import FrameInfo, Server

__all__ = [name for name in dir(_vok) if not name.startswith("_")] + [
    "VokError", "Server", "Display", "Shown", "Marker", "Cursor", "WCS", "FrameInfo", "Image",
    "zscale", "scale", "read_fits", "read_talo",
]

if TYPE_CHECKING:
    # The extension's functions and constants, for type checkers: any
    # name the Python layer does not define comes from it.
    def __getattr__(name: str) -> Any: ...
