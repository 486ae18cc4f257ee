"""Fixtures: a private vok-server per test and an open handle on it."""

import ctypes
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile

import pytest

import vok


def _die_with_parent():
    # A test process that exits abruptly (a watchdog) takes its server along.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def server_binary():
    path = os.environ.get("VOK_SERVER")
    if path and os.access(path, os.X_OK):
        return path
    return None


class Server:
    """vok-server on a socket in its own temporary directory; with_fifo also
    serves a fifo pair there (self.fifo_spec)."""

    def __init__(self, *extra_args, with_fifo=False):
        binary = server_binary()
        if binary is None:
            pytest.skip("vok-server not built (set VOK_SERVER)")
        # Short paths: a UNIX socket path holds at most 107 characters.
        self.dir = tempfile.mkdtemp(prefix="vokpy-")
        self.socket_path = os.path.join(self.dir, "display")
        self.control_path = os.path.join(self.dir, "control")
        self.spec = "unix:" + self.socket_path
        fifos = os.path.join(self.dir, "in") + ":" + os.path.join(self.dir, "out")
        self.fifo_spec = "fifo:" + fifos if with_fifo else None
        self.proc = subprocess.Popen(
            [binary, "--unix", self.socket_path, "--control", self.control_path]
            + (["--fifo", fifos] if with_fifo else []) + list(extra_args),
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self._control = None
        self.ready_line = ""
        if not self._wait_ready(10.0):
            self.stop()
            raise RuntimeError("vok-server did not report ready")

    def _wait_ready(self, timeout):
        line = b""
        while True:
            ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
            if not ready:
                return False
            c = os.read(self.proc.stdout.fileno(), 1)
            if not c:
                return False
            if c == b"\n":
                if line.startswith(b"ready"):
                    self.ready_line = line.decode()
                    return True
                line = b""
            else:
                line += c

    def control(self, command):
        """Sends one control command; returns the reply's first line (for
        "frames", the list of all reply lines)."""
        if self._control is None:
            self._control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self._control.settimeout(10.0)
            self._control.connect(self.control_path)
            self._reader = self._control.makefile("rb")
        self._control.sendall(command.encode() + b"\n")
        first = self._reader.readline().decode().rstrip("\n")
        if command == "frames" and first.startswith("ok "):
            n = int(first.split()[1])
            return [first] + [self._reader.readline().decode().rstrip("\n") for _ in range(n)]
        return first

    def stop(self):
        if self._control is not None:
            self._reader.close()
            self._control.close()
            self._control = None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


@pytest.fixture
def server():
    s = Server()
    try:
        yield s
    finally:
        s.stop()


@pytest.fixture
def handle(server):
    """An open client handle on the test's server, closed afterwards."""
    h = vok.vok_open(server.spec)
    assert h != "NULL"
    yield h
    try:
        vok.vok_close(h)
    except ValueError:
        pass  # the test closed it itself
