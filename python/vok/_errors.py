"""The exceptions of the Pythonic interface."""

from __future__ import annotations


class VokError(OSError):
    """A display operation or a file reader failed.

    A subclass of :class:`OSError`.  A server that is gone raises the
    built-in :class:`ConnectionError` instead, and bad arguments raise
    :class:`ValueError` or :class:`TypeError` before anything is sent.
    """
