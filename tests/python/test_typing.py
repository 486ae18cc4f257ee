"""Type checkers see the Pythonic interface: the package is typed
(py.typed, annotations throughout), and a user's mistakes show."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import vok

pytest.importorskip("mypy")
PACKAGE_ROOT = Path(vok.__file__).resolve().parent.parent

GOOD = """
import numpy as np
import vok
with vok.Server() as s, vok.Display(s) as d:
    shown: vok.Shown = d.show(np.zeros((4, 4)), 2, zscale=(0.0, 1.0), transform="log")
    m: vok.Marker = d.circle(1, 2, 3, color="red", width=2)
    image: np.ndarray = d.read_region(0, 0, 2, 2)
    z1, z2 = vok.zscale(image)
    h = vok.vok_open("")
"""

BAD = """
import vok
d = vok.Display()
d.show([[1]], zscale="yes")
d.read_region("0", 0, 2, 2)
"""


def mypy(tmp_path, code, *extra):
    user = tmp_path / "user.py"
    user.write_text(code)
    env = dict(os.environ, MYPYPATH=str(PACKAGE_ROOT))
    return subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", str(tmp_path / "c"),
                           *extra, str(user)], env=env, capture_output=True, text=True, cwd=tmp_path)


def test_package_passes_mypy(tmp_path):
    env = dict(os.environ, MYPYPATH=str(PACKAGE_ROOT))
    r = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", str(tmp_path / "c"),
                        "--disallow-untyped-defs", "-p", "vok"], env=env, capture_output=True, text=True,
                       cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr


def test_user_code_is_checked(tmp_path):
    r = mypy(tmp_path, GOOD)
    assert r.returncode == 0, r.stdout
    r = mypy(tmp_path, BAD)
    assert r.returncode == 1
    assert '"show" of "Display" has incompatible type "str"' in r.stdout
    assert '"read_region" of "Display" has incompatible type "str"' in r.stdout
