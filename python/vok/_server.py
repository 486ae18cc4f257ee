"""vok.Server: the bundled vok-server on a private socket."""

from __future__ import annotations

import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import BinaryIO, List, NamedTuple, Optional, Union

from ._commands import find_command
from ._checks import frame_number as _frame_number
from ._errors import VokError

PathLike = Union[str, "os.PathLike[str]"]


class FrameInfo(NamedTuple):
    """One frame in use on a server, as its control socket lists it."""

    frame: int
    config: int
    width: int
    height: int
    name: str


def _server_program() -> str:
    env = os.environ.get("VOK_SERVER")
    if env and os.access(env, os.X_OK):
        return env
    found = find_command("vok-server")
    if found is None:
        raise VokError("vok-server not found: install vok with pip, or set VOK_SERVER")
    return found


def _die_with_parent() -> None:
    # A Python process that is killed takes its server along.
    try:
        import ctypes

        ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except Exception:
        pass


def _key_text(key: str) -> str:
    """A key as the control socket takes it: the character itself, or
    backslash and three octal digits for blanks, backslashes and the
    unprintable."""
    if isinstance(key, bytes):
        key = key.decode("latin-1")
    if not isinstance(key, str) or len(key) != 1:
        raise ValueError(f"key must be one character, not {key!r}")
    code = ord(key)
    if code > 255:
        raise ValueError(f"key {key!r} is not a single byte")
    if 33 <= code <= 126 and key != "\\":
        return key
    return "\\%03o" % code


class Server:
    """A vok-server of its own, for a session with no display.

    ``path`` is the UNIX socket to serve (its control socket is
    ``path + ".control"``); without it both live in a new temporary
    directory, removed again when the server stops.  ``frames_dir`` is the
    directory that :meth:`snapshot` writes relative paths into (the current
    directory when not given).

    Use it as a context manager, or call :meth:`stop`::

        with vok.Server() as server, vok.Display(server) as d:
            d.show(image)
            server.snapshot(1, "frame1.png")
    """

    def __init__(self, path: Optional[PathLike] = None, *, frames_dir: Optional[PathLike] = None,
                 dornrc: Optional[PathLike] = None, ready_timeout: float = 10.0) -> None:
        self._tmp: Optional[str] = None
        self._control: Optional[socket.socket] = None
        self._reader: Optional[BinaryIO] = None
        if path is None:
            # Short: a UNIX socket path holds at most 107 characters.
            self._tmp = tmp = tempfile.mkdtemp(prefix="vok-")
            self.socket_path = os.path.join(tmp, "display")
            self.control_path = os.path.join(tmp, "control")
        else:
            self.socket_path = os.path.abspath(os.fspath(path))
            self.control_path = self.socket_path + ".control"
        self.frames_dir = Path(frames_dir) if frames_dir is not None else None
        args = [_server_program(), "--unix", self.socket_path, "--control", self.control_path]
        if dornrc is not None:
            args += ["--dornrc", os.fspath(dornrc)]
        self._proc: Optional[subprocess.Popen] = subprocess.Popen(
            args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            preexec_fn=_die_with_parent if sys.platform.startswith("linux") else None)
        try:
            self.device = self._wait_ready(ready_timeout)
        except BaseException:
            self.stop()
            raise

    def _wait_ready(self, timeout: float) -> str:
        assert self._proc is not None and self._proc.stdout is not None
        fd = self._proc.stdout.fileno()
        deadline = time.monotonic() + timeout
        line = b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise VokError(f"vok-server did not report ready within {timeout:g} s")
            chunk = os.read(fd, 1)
            if not chunk:
                status = self._proc.wait()
                raise VokError(f"vok-server exited with status {status} before it was ready")
            if chunk != b"\n":
                line += chunk
                continue
            words = line.decode(errors="replace").split()
            line = b""
            if words and words[0] == "ready":
                devices = [w for w in words[1:] if not w.startswith("control:")]
                return devices[0] if devices else "unix:" + self.socket_path

    # ---------------------------------------------------------- control
    def control(self, command: str) -> List[str]:
        """Sends one control line; returns the reply lines (the first
        begins with "ok").  An "error" reply raises :class:`VokError`."""
        if "\n" in command:
            raise ValueError("a control command is one line")
        if self._proc is None:
            raise ValueError("the server is stopped")
        if self._control is None or self._reader is None:
            self._control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self._control.settimeout(30.0)
            self._control.connect(self.control_path)
            self._reader = self._control.makefile("rb")
        reader = self._reader
        try:
            self._control.sendall(command.encode() + b"\n")
            first = reader.readline().decode(errors="surrogateescape").rstrip("\n")
        except OSError as e:
            raise ConnectionError(f"vok-server control socket {self.control_path}: {e}") from e
        if not first:
            raise ConnectionError(f"vok-server control socket {self.control_path} closed")
        if not first.startswith("ok"):
            raise VokError(f"vok-server: {command.split()[0] if command.split() else command}: {first}")
        lines = [first]
        if command.split()[:1] == ["frames"]:
            n = int(first.split()[1])
            lines += [reader.readline().decode(errors="surrogateescape").rstrip("\n") for _ in range(n)]
        return lines

    def key(self, x: int, y: int, key: str, frame: Optional[int] = None) -> None:
        """A key press at frame-buffer pixel (x, y): answers a cursor read
        that waits, or is queued.  ``frame`` also makes that frame the
        displayed one."""
        command = f"key {int(x)} {int(y)} {_key_text(key)}"
        if frame is not None:
            command += f" {_frame_number(frame)}"
        self.control(command)

    def cursor(self, x: int, y: int, frame: Optional[int] = None) -> None:
        """Moves the cursor to frame-buffer pixel (x, y)."""
        command = f"cursor {int(x)} {int(y)}"
        if frame is not None:
            command += f" {_frame_number(frame)}"
        self.control(command)

    def frames(self) -> List[FrameInfo]:
        """The frames in use: number, configuration, size and WCS name line."""
        out = []
        for line in self.control("frames")[1:]:
            parts = line.split(" ", 4)
            out.append(FrameInfo(int(parts[0]), int(parts[1]), int(parts[2]), int(parts[3]),
                                 parts[4] if len(parts) > 4 else ""))
        return out

    def snapshot(self, frame: int, path: PathLike) -> Path:
        """Writes the frame as a PNG through the display colour map; returns
        the file's absolute path (relative paths go into ``frames_dir``)."""
        target = Path(path)
        if not target.is_absolute():
            target = (self.frames_dir or Path.cwd()) / target
        target = target.resolve()
        text = str(target)
        if any(c.isspace() for c in text):
            raise ValueError(f"snapshot path may not hold blanks: {text!r}")
        self.control(f"snapshot {_frame_number(frame)} {text}")
        return target

    # ---------------------------------------------------------- lifetime
    @property
    def running(self) -> bool:
        return self._proc is not None and self._proc.poll() is None

    def stop(self) -> None:
        """Stops the server and removes what it made; safe to call twice."""
        if self._control is not None:
            try:
                if self._reader is not None:
                    self._reader.close()
                self._control.close()
            finally:
                self._control = self._reader = None
        proc, self._proc = self._proc, None
        if proc is not None:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            if proc.stdout is not None:
                proc.stdout.close()
        if self._tmp is not None:
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None

    close = stop

    def __enter__(self) -> "Server":
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()

    def __del__(self) -> None:
        try:
            self.stop()
        except Exception:
            pass

    def __repr__(self) -> str:
        state = "running" if self.running else "stopped"
        return f"<vok.Server {self.device if hasattr(self, 'device') else '?'} {state}>"
