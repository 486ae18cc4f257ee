"""The commands pip installs (vok-server, vok-display, ...): each runs the
program of the same name that is installed inside the package, or, in a
build tree, the one built beside it."""

from __future__ import annotations

import os
import shutil
import sys
from pathlib import Path
from typing import NoReturn, Optional

_HERE = Path(__file__).resolve().parent


def find_command(name: str) -> Optional[str]:
    """Path of the program `name`: inside the installed package (vok/bin),
    beside the package in a build tree, else on PATH (other than one of
    these console scripts); None when there is none."""
    for candidate in (_HERE / "bin" / name, _HERE.parent / name):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    found = shutil.which(name)
    if found and not _is_console_script(found):
        return found
    return None


def _is_console_script(path: str) -> bool:
    try:
        with open(path, "rb") as f:
            head = f.read(512)
    except OSError:
        return False
    return head.startswith(b"#!") and b"vok._commands" in head


def _run(name: str) -> NoReturn:
    program = find_command(name)
    if program is None:
        sys.stderr.write(f"{name}: the program is not part of this installation of vok\n")
        raise SystemExit(127)
    os.execv(program, [name] + sys.argv[1:])


def vok_server() -> NoReturn:
    _run("vok-server")


def vok_display() -> NoReturn:
    _run("vok-display")


def vok_print() -> NoReturn:
    _run("vok-print")


def vok_control() -> NoReturn:
    _run("vok-control")
